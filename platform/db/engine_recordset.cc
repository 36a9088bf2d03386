#include "platform/db/engine_recordset.h"

#include "platform/text.h"

namespace orbiloge::db {

namespace {

bool isQueryBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

bool isNameCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool fits(const FieldValue& value, schema::ColumnType type) {
  using schema::ColumnType;
  if (isNull(value)) return true;
  if (std::holds_alternative<int32_t>(value) || std::holds_alternative<YesNo>(value)) {
    return type == ColumnType::kInt32 || type == ColumnType::kYesNo;
  }
  if (std::holds_alternative<std::string>(value)) return type == ColumnType::kText;
  if (std::holds_alternative<OleDate>(value)) return type == ColumnType::kDate;
  return type == ColumnType::kCurrency;
}

constexpr char kNoRowBegun[] = "Update or CancelUpdate without AddNew: no new row is begun";

}  // namespace

std::string queryTable(std::string_view query) {
  for (size_t pos = 0; pos + 4 <= query.size(); ++pos) {
    if (!equalIgnoringAsciiCase(query.substr(pos, 4), "from")) continue;
    const bool before = pos == 0 || isQueryBlank(query[pos - 1]);
    const bool after = pos + 4 < query.size() && isQueryBlank(query[pos + 4]);
    if (!before || !after) continue;
    size_t start = pos + 4;
    while (start < query.size() && isQueryBlank(query[start])) ++start;
    size_t end = start;
    while (end < query.size() && isNameCharacter(query[end])) ++end;
    return std::string(query.substr(start, end - start));
  }
  return {};
}

schema::ColumnType readType(std::string_view table, std::string_view column) {
  schema::ColumnType type;
  return schema::columnType(table, column, &type) ? type : schema::ColumnType::kText;
}

bool takeText(FieldValue value, std::string_view column, std::string* text) {
  text->clear();
  if (isNull(value)) return false;
  std::string* read = std::get_if<std::string>(&value);
  if (read == nullptr) {
    throw DbError(format("Data type conversion error: column '%.*s' holds no text",
                         static_cast<int>(column.size()), column.data()));
  }
  text->swap(*read);
  return true;
}

void beginRow(NewRow* row, const std::string& table) {
  schema::ColumnType ignored;
  if (!schema::columnType(table, "date", &ignored)) {
    throw DbError(
        "The result set cannot take new rows: it does not read one of the box-office tables");
  }
  row->begun = true;
  row->table = lowerAscii(table);
  row->values.clear();
  row->types.clear();
}

void setRowField(NewRow* row, std::string_view column, const FieldValue& value) {
  if (!row->begun) throw DbError(kNoRowBegun);
  schema::ColumnType type;
  if (!schema::columnType(row->table, column, &type)) {
    throw DbError(format("Item not found in this collection: table %s has no column '%.*s'",
                         row->table.c_str(), static_cast<int>(column.size()), column.data()));
  }
  if (!fits(value, type)) {
    throw DbError(format("Data type conversion error: column '%.*s' does not take this value",
                         static_cast<int>(column.size()), column.data()));
  }
  const std::string name = lowerAscii(column);
  for (size_t i = 0; i < row->values.size(); ++i) {
    if (row->values[i].first == name) {
      row->values[i].second = value;
      return;
    }
  }
  row->values.emplace_back(name, value);
  row->types.push_back(type);
}

std::string insertStatement(const NewRow& row) {
  if (row.values.empty()) return "INSERT INTO [" + row.table + "] DEFAULT VALUES";
  std::string columns, marks;
  for (const auto& [name, value] : row.values) {
    if (!columns.empty()) {
      columns += ',';
      marks += ',';
    }
    columns += "[" + name + "]";
    marks += '?';
  }
  return "INSERT INTO [" + row.table + "] (" + columns + ") VALUES (" + marks + ")";
}

void EngineDb::requireOpen(bool open) {
  if (!open) throw DbError("Operation is not allowed when the database is closed");
}

bool EngineRecordset::isEOF() {
  requireOpen();
  return eof_;
}

void EngineRecordset::moveNext() {
  requireRow();
  fetch();
}

FieldValue EngineRecordset::getField(std::string_view column) {
  requireRow();
  return readColumn(columnIndex(column), column);
}

bool EngineRecordset::readText(std::string_view column, std::string* text) {
  requireRow();
  return readColumnText(columnIndex(column), column, text);
}

FieldValue EngineRecordset::readCurrency(std::string_view column) {
  requireRow();
  const size_t index = columnIndex(column);
  if (types_[index] != schema::ColumnType::kCurrency) {
    throw DbError(format("Data type conversion error: column '%.*s' is no currency column",
                         static_cast<int>(column.size()), column.data()));
  }
  return readColumnCurrency(index);
}

bool EngineRecordset::readColumnText(size_t index, std::string_view asked, std::string* text) {
  return takeText(readColumn(index, asked), asked, text);
}

CellRead EngineRecordset::readInt32(std::string_view column, int32_t* value) {
  requireRow();
  const size_t index = columnIndex(column);
  if (types_[index] != schema::ColumnType::kInt32) {
    throw DbError(format("Data type conversion error: column '%.*s' holds no integers",
                         static_cast<int>(column.size()), column.data()));
  }
  *value = 0;
  return readColumnInt32(index, column, value);
}

CellRead EngineRecordset::readColumnInt32(size_t index, std::string_view asked, int32_t* value) {
  const FieldValue read = readColumn(index, asked);
  if (isNull(read)) return CellRead::kNull;
  const int32_t* number = std::get_if<int32_t>(&read);
  if (number == nullptr) return CellRead::kUnreadable;
  *value = *number;
  return CellRead::kValue;
}

size_t EngineRecordset::columnIndex(std::string_view column) const {
  // A scan without a copy: a result set has a few dozen columns at most, and
  // the presence check asks for two of them on every one of a million rows.
  for (size_t index = 0; index < names_.size(); ++index) {
    if (equalIgnoringAsciiCase(names_[index], column)) return index;
  }
  throw DbError(format("Item not found in this collection: no column '%.*s' in the result set",
                       static_cast<int>(column.size()), column.data()));
}

void EngineRecordset::addNew() {
  requireOpen();
  beginRow(&row_, table_);
}

void EngineRecordset::setField(std::string_view column, const FieldValue& value) {
  requireOpen();
  setRowField(&row_, column, value);
}

void EngineRecordset::update() {
  requireOpen();
  if (!row_.begun) throw DbError(kNoRowBegun);
  // A read still in progress holds the engine's read lock on the table; a
  // connection that holds one and asks for the write lock while another
  // connection writes is refused at once (SQLite, without its busy
  // time-out) or waits on itself (the Access driver). The read ends first.
  endRead();
  storeRow(row_);
  row_ = NewRow{};
}

void EngineRecordset::close() {
  releaseEngine();
  closed_ = true;
  row_ = NewRow{};
}

void EngineRecordset::addColumn(std::string_view engineName) {
  const std::string key = lowerAscii(engineName);
  names_.push_back(key);
  types_.push_back(readType(table_, key));
}

void EngineRecordset::endRead() {
  if (eof_) return;
  eof_ = true;
  releaseRead();
}

void EngineRecordset::requireOpen() const {
  if (closed_) throw DbError("Operation is not allowed when the result set is closed");
}

void EngineRecordset::requireRow() const {
  requireOpen();
  if (eof_) throw DbError("No current record");
}

}  // namespace orbiloge::db

namespace orbiloge {

// The default for every result set: a read through getField.
bool Recordset::readText(std::string_view column, std::string* text) {
  return db::takeText(getField(column), column, text);
}

}  // namespace orbiloge

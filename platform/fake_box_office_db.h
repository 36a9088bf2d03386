// An in-memory BoxOfficeDb for unit tests. It keeps the show and reserve
// tables as rows of values, answers the fixed queries of schema.h on them as
// the engines do (platform/box_office_db_test.cc runs it through the same
// contract cases as the real engines), records every call in order, and can
// fail any one operation with a DbError, as an engine would. Its connections
// (FakeDbHandle) share the one store: rows stored in a transaction are seen
// by every connection until the rollback, where an engine shows them to their
// own connection only.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/box_office_db.h"
#include "platform/jet_date_literal.h"
#include "platform/schema.h"
#include "platform/text.h"
#include "platform/value_text.h"

namespace orbiloge {

// One row: its columns in the order they were given or first set. A currency
// column may hold a text, read as the engines read a text cell.
using FakeRow = std::vector<std::pair<std::string, FieldValue>>;

// What the fake makes of a query text: the table, the columns it names and,
// for the show query, the "YYYY-MM-DD hh:mm:ss" moment its rows must have.
struct FakeQuery {
  std::string table;
  std::vector<std::string> columns;
  std::optional<std::string> date;
};

// Reads one of the fixed query forms, "SELECT <columns> FROM <table>" with
// at most " WHERE date=<Jet date literal>". Throws DbError for any other
// text, a malformed literal, a table or a column the schema does not know,
// or one of `missingColumns` ("table.column"): nothing else reaches the
// tables, as with an engine.
inline FakeQuery parseFakeQuery(const std::string& query,
                                const std::vector<std::string>& missingColumns) {
  std::vector<std::string> dates;
  const std::string sql = db::rewriteDateLiterals(query, &dates);
  const size_t from = sql.find(" FROM ");
  if (sql.compare(0, 7, "SELECT ") != 0 || from == std::string::npos)
    throw DbError("Syntax error in query: " + query);
  FakeQuery parsed;
  const std::string rest = sql.substr(from + 6);
  const size_t end = rest.find(' ');
  parsed.table = lowerAscii(rest.substr(0, end));
  if (end != std::string::npos) {
    if (rest.substr(end) != " WHERE date=?" || dates.size() != 1)
      throw DbError("Syntax error in query: " + query);
    parsed.date = dates[0];
  }
  schema::ColumnType type;
  if (!schema::columnType(parsed.table, "date", &type))
    throw DbError("no such table: " + parsed.table);
  for (const std::string& column : schema::queryColumns(sql)) {
    const std::string missing = parsed.table + "." + lowerAscii(column);
    bool absent = !schema::columnType(parsed.table, column, &type);
    for (const std::string& name : missingColumns) absent = absent || name == missing;
    if (absent) throw DbError("no such column: " + column);
    parsed.columns.push_back(lowerAscii(column));
  }
  return parsed;
}

// Whether `value` may be stored in a column of `type`: null anywhere, and a
// 32-bit integer and a yes/no for each other.
inline bool fakeValueFits(const FieldValue& value, schema::ColumnType type) {
  using schema::ColumnType;
  if (isNull(value)) return true;
  if (std::holds_alternative<int32_t>(value) || std::holds_alternative<YesNo>(value))
    return type == ColumnType::kInt32 || type == ColumnType::kYesNo;
  if (std::holds_alternative<std::string>(value)) return type == ColumnType::kText;
  if (std::holds_alternative<OleDate>(value)) return type == ColumnType::kDate;
  return type == ColumnType::kCurrency;
}

// A currency cell as Recordset::readCurrency gives it: a text stored in it
// (as a box office may type one) read as an engine reads a text cell, and
// kept as it is when it reads as no amount.
inline FieldValue fakeCurrencyCell(const FieldValue& stored) {
  const std::string* text = std::get_if<std::string>(&stored);
  int64_t tenThousandths;
  if (text == nullptr || !db::parseCurrencyText(*text, &tenThousandths)) return stored;
  return Currency{tenThousandths};
}

// `stored` as a read of a column of `type` gives it: a yes/no from any
// integer (non-zero is true), an integer from a yes/no (-1 for true), an
// amount from a text in a currency cell. Throws DbError when the value cannot
// be read as that type.
inline FieldValue fakeRead(const FieldValue& stored, schema::ColumnType type,
                           std::string_view column) {
  using schema::ColumnType;
  if (type == ColumnType::kCurrency && std::holds_alternative<std::string>(stored)) {
    const FieldValue cell = fakeCurrencyCell(stored);
    if (const auto* text = std::get_if<std::string>(&cell)) {
      throw DbError(format("Data type conversion error: column '%.*s' holds no currency value '%s'",
                           static_cast<int>(column.size()), column.data(), text->c_str()));
    }
    return cell;
  }
  if (type == ColumnType::kYesNo && std::holds_alternative<int32_t>(stored))
    return YesNo{std::get<int32_t>(stored) != 0};
  if (type == ColumnType::kInt32 && std::holds_alternative<YesNo>(stored))
    return int32_t{std::get<YesNo>(stored).value ? -1 : 0};
  if (!fakeValueFits(stored, type)) {
    throw DbError(format("Data type conversion error: column '%.*s' holds another type",
                         static_cast<int>(column.size()), column.data()));
  }
  return stored;
}

// The value of `column` in `row` (any case), null when the row has none.
inline FieldValue fakeValueOf(const FakeRow& row, std::string_view column) {
  for (const auto& [name, value] : row) {
    if (equalIgnoringAsciiCase(name, column)) return value;
  }
  return std::monostate{};
}

class FakeBoxOfficeDb : public BoxOfficeDb {
 public:
  // The show table: the show query answers the rows whose date is its
  // moment to the second, the tariffs query every row.
  std::vector<FakeRow> show;
  // The reserve table: read by the reserve and key queries; rows stored by
  // update() are appended to it. A row without an id reads its place in the
  // table (from 1) as its id, as the table's counter gives it.
  std::vector<FakeRow> reserve;
  // Columns the tables lack, as "table.column": a query naming one fails.
  std::vector<std::string> missingColumns;
  // Every call, in order: "open <query>", "isEOF", "moveNext", "get <column>",
  // "currency <column>", "addNew", "set <column>", "update", "rs.close",
  // "begin", "rollback", "close".
  std::vector<std::string> calls;
  int openRecordsets = 0;
  bool closed = false;
  // What columnLimits answers for reserve; by default no sizes, as SQLite.
  ColumnLimits reserveLimits;

  // Appends `rows` to the show table, each dated at the moment of the show
  // query's `performanceKey` ("#10/12/2025 20:30:00#") unless it has a date.
  void addShows(const std::string& performanceKey, std::vector<FakeRow> rows) {
    std::vector<std::string> dates;
    OleDate date;
    if (db::rewriteDateLiterals(performanceKey, &dates) != "?" ||
        !db::parseDateText(dates[0], &date))
      throw DbError("not a performance key: " + performanceKey);
    for (FakeRow& row : rows) {
      if (isNull(fakeValueOf(row, "date"))) row.emplace_back("date", date);
      show.push_back(std::move(row));
    }
  }

  // Makes the `occurrence`-th call (1-based) whose log entry begins with
  // `operation` throw DbError(message) instead of doing its work.
  void failAt(std::string operation, int occurrence = 1, std::string message = "engine failure") {
    failOperation_ = std::move(operation);
    failOccurrence_ = occurrence;
    failMessage_ = std::move(message);
    failure_ = nullptr;
  }
  // The same, throwing `failure` instead (a container's or memory failure).
  void failAt(std::string operation, int occurrence, std::exception_ptr failure) {
    failOperation_ = std::move(operation);
    failOccurrence_ = occurrence;
    failure_ = std::move(failure);
  }

  // How many logged calls begin with `prefix`.
  int count(std::string_view prefix) const {
    int n = 0;
    for (const std::string& call : calls) {
      if (call.compare(0, prefix.size(), prefix) == 0) ++n;
    }
    return n;
  }

  // Records `call` and throws when it is the one chosen to fail.
  void record(std::string call) {
    calls.push_back(call);
    if (!failOperation_.empty() && call.compare(0, failOperation_.size(), failOperation_) == 0 &&
        --failOccurrence_ == 0) {
      failOperation_.clear();
      if (failure_) std::rethrow_exception(failure_);
      throw DbError(failMessage_);
    }
  }

  // The rows of `table` ("show" or "reserve", lower-case).
  std::vector<FakeRow>& table(const std::string& name) { return name == "show" ? show : reserve; }

  std::unique_ptr<Recordset> openDynaset(const std::string& query) override;
  ColumnLimits columnLimits(const std::string& table) override {
    return equalIgnoringAsciiCase(table, "reserve") ? reserveLimits : ColumnLimits{};
  }
  // A transaction keeps the size of the reserve table at its beginning;
  // rollback cuts the rows appended since.
  void beginTransaction() override {
    record("begin");
    if (transactionStart_) throw DbError("a transaction is already open");
    transactionStart_ = reserve.size();
  }
  void rollback() override {
    record("rollback");
    if (!transactionStart_) throw DbError("no transaction is open");
    rolledBack.assign(reserve.begin() + static_cast<std::ptrdiff_t>(*transactionStart_),
                      reserve.end());
    reserve.resize(*transactionStart_);
    transactionStart_.reset();
  }
  // The rows the last rollback dropped.
  std::vector<FakeRow> rolledBack;
  // What an engine does to a transaction left open when its connection
  // goes: its rows are dropped. Not logged as a call.
  void dropOpenTransaction() {
    if (transactionStart_) reserve.resize(*transactionStart_);
    transactionStart_.reset();
  }
  void close() override {
    record("close");
    closed = true;
    dropOpenTransaction();
  }
  std::string description() const override { return "fake"; }

  // Called when the connection a run was given is destroyed (see
  // FakeDbHandle), with the recordsets still open at that moment.
  std::function<void(int openRecordsets)> onRelease;

 private:
  std::string failOperation_;
  int failOccurrence_ = 0;
  std::string failMessage_;
  std::exception_ptr failure_;
  std::optional<size_t> transactionStart_;
};

// A result set on a copy of the rows the query selected, as they stood when
// it was opened; a row it stores joins the table.
class FakeRecordset : public Recordset {
 public:
  FakeRecordset(FakeBoxOfficeDb& db, FakeQuery query, std::vector<FakeRow> rows)
      : db_(db), query_(std::move(query)), rows_(std::move(rows)) {
    ++db_.openRecordsets;
  }
  ~FakeRecordset() override {
    if (open_) --db_.openRecordsets;
  }

  bool isEOF() override {
    db_.record("isEOF");
    requireOpen();
    return position_ >= rows_.size();
  }
  void moveNext() override {
    db_.record("moveNext");
    requireRow();
    ++position_;
  }
  FieldValue getField(std::string_view column) override {
    db_.record("get " + std::string(column));
    const Cell cell = cellOf(column);
    return fakeRead(cell.stored, cell.type, column);
  }
  FieldValue readCurrency(std::string_view column) override {
    db_.record("currency " + std::string(column));
    const Cell cell = cellOf(column);
    if (cell.type != schema::ColumnType::kCurrency)
      throw DbError("Data type conversion error: column '" + std::string(column) +
                    "' is no currency column");
    const FieldValue read = fakeCurrencyCell(cell.stored);
    return std::holds_alternative<std::string>(read) ? read : fakeRead(read, cell.type, column);
  }
  // Logged as "get <column>", as getField: a value of another type, such as
  // a text, is unreadable where getField throws.
  CellRead readInt32(std::string_view column, int32_t* value) override {
    db_.record("get " + std::string(column));
    *value = 0;
    const Cell cell = cellOf(column);
    if (cell.type != schema::ColumnType::kInt32) {
      throw DbError("Data type conversion error: column '" + std::string(column) +
                    "' holds no integers");
    }
    if (isNull(cell.stored)) return CellRead::kNull;
    if (!fakeValueFits(cell.stored, cell.type)) return CellRead::kUnreadable;
    *value = std::get<int32_t>(fakeRead(cell.stored, cell.type, column));
    return CellRead::kValue;
  }
  void addNew() override {
    db_.record("addNew");
    requireOpen();
    adding_ = true;
    newRow_.clear();
  }
  void setField(std::string_view column, const FieldValue& value) override {
    db_.record("set " + std::string(column));
    requireOpen();
    if (!adding_) throw DbError(kNoRowBegun);
    schema::ColumnType type;
    if (!schema::columnType(query_.table, column, &type))
      throw DbError("Item not found in this collection: no column '" + std::string(column) + "'");
    if (!fakeValueFits(value, type))
      throw DbError("Data type conversion error: column '" + std::string(column) + "'");
    const std::string name = lowerAscii(column);
    for (auto& [set, old] : newRow_) {
      if (set == name) {
        old = value;
        return;
      }
    }
    newRow_.emplace_back(name, value);
  }
  // Ends the read, as the engines do, and appends the row to the table.
  void update() override {
    db_.record("update");
    requireOpen();
    if (!adding_) throw DbError(kNoRowBegun);
    position_ = rows_.size();
    db_.table(query_.table).push_back(newRow_);
    adding_ = false;
  }
  void close() override {
    db_.record("rs.close");
    if (open_) {
      open_ = false;
      --db_.openRecordsets;
    }
    adding_ = false;
  }

 private:
  // A cell of the current row, as stored, with its column's type.
  struct Cell {
    FieldValue stored;
    schema::ColumnType type;
  };
  // The cell of `column` (any case) in the current row. Throws DbError as the
  // engines do when there is no current row or no such column.
  Cell cellOf(std::string_view column) {
    requireRow();
    for (const std::string& name : query_.columns) {
      if (!equalIgnoringAsciiCase(name, column)) continue;
      Cell cell{fakeValueOf(rows_[position_], name), schema::ColumnType::kText};
      schema::columnType(query_.table, name, &cell.type);
      return cell;
    }
    throw DbError("Item not found in this collection: no column '" + std::string(column) +
                  "' in the result set");
  }
  static constexpr char kNoRowBegun[] = "Update or CancelUpdate without AddNew";

  void requireOpen() const {
    if (!open_) throw DbError("Operation is not allowed when the result set is closed");
  }
  void requireRow() const {
    requireOpen();
    if (position_ >= rows_.size()) throw DbError("No current record");
  }

  FakeBoxOfficeDb& db_;
  FakeQuery query_;
  std::vector<FakeRow> rows_;
  size_t position_ = 0;
  bool open_ = true;
  bool adding_ = false;
  FakeRow newRow_;
};

inline std::unique_ptr<Recordset> FakeBoxOfficeDb::openDynaset(const std::string& query) {
  record("open " + query);
  FakeQuery parsed = parseFakeQuery(query, missingColumns);
  std::vector<FakeRow> rows;
  const std::vector<FakeRow>& stored = table(parsed.table);
  for (size_t i = 0; i < stored.size(); ++i) {
    FakeRow row = stored[i];
    if (parsed.table == "reserve" && isNull(fakeValueOf(row, "id")))
      row.emplace_back("id", static_cast<int32_t>(i + 1));
    std::string date;
    const FieldValue when = fakeValueOf(row, "date");
    if (parsed.date && !(std::holds_alternative<OleDate>(when) &&
                         db::dateText(std::get<OleDate>(when), &date) && date == *parsed.date)) {
      continue;
    }
    rows.push_back(std::move(row));
  }
  return std::make_unique<FakeRecordset>(*this, std::move(parsed), std::move(rows));
}

// The connection handed to an import run: forwards to a FakeBoxOfficeDb that
// the test owns and so can inspect after the run, and reports its own
// destruction.
class FakeDbHandle : public BoxOfficeDb {
 public:
  explicit FakeDbHandle(FakeBoxOfficeDb& db) : db_(db) {}
  ~FakeDbHandle() override {
    db_.dropOpenTransaction();
    if (db_.onRelease) db_.onRelease(db_.openRecordsets);
  }
  std::unique_ptr<Recordset> openDynaset(const std::string& query) override {
    return db_.openDynaset(query);
  }
  ColumnLimits columnLimits(const std::string& table) override { return db_.columnLimits(table); }
  void beginTransaction() override { db_.beginTransaction(); }
  void rollback() override { db_.rollback(); }
  void close() override { db_.close(); }
  std::string description() const override { return db_.description(); }

 private:
  FakeBoxOfficeDb& db_;
};

}  // namespace orbiloge

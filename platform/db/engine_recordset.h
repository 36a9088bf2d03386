// What the databases and result sets of the two engines share: the state of
// the read, the columns by name, the types reads give, and the new row
// collected by addNew and setField until update stores it. An engine supplies
// the hooks that reach its library. Internal to the database adapter.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/box_office_db.h"
#include "platform/schema.h"

namespace orbiloge::db {

// The table after the first FROM of a query, as written; empty when none.
std::string queryTable(std::string_view query);

// The type a read gives for a column of the query's table: the schema's type,
// or text for a column the schema does not know.
schema::ColumnType readType(std::string_view table, std::string_view column);

// What Recordset::readText answers for `value`, read from `column`: its text
// moved into *text, or false and *text empty when null. Throws DbError when
// the value is not text.
bool takeText(FieldValue value, std::string_view column, std::string* text);

// A row begun with addNew and not stored yet.
struct NewRow {
  bool begun = false;
  std::string table;
  // Columns as the schema names them, in the order first set; a column set
  // again keeps its place and takes the new value.
  std::vector<std::pair<std::string, FieldValue>> values;
  std::vector<schema::ColumnType> types;
};

// Begins a row on `table`; throws DbError when the table is not one of the
// schema's, since nothing else is ever appended to.
void beginRow(NewRow* row, const std::string& table);
// Takes a value for the row. Throws DbError when no row is begun, the column
// is not one of the table's, or the value's type does not fit the column's
// (a 32-bit integer and a yes/no stand for each other).
void setRowField(NewRow* row, std::string_view column, const FieldValue& value);
// "INSERT INTO [t] ([c1],[c2]) VALUES (?,?)"; the names come from the schema
// only, every value is a parameter.
std::string insertStatement(const NewRow& row);

// What the two engines' databases share: the description given at opening,
// and the refusal of any operation once closed.
class EngineDb : public BoxOfficeDb {
 public:
  std::string description() const override { return description_; }

 protected:
  explicit EngineDb(std::string description) : description_(std::move(description)) {}
  // Throws DbError when `open` is false: an operation after close.
  static void requireOpen(bool open);

 private:
  const std::string description_;
};

// A result set on one query of `table`. The engine names its columns with
// addColumn, then calls fetch once to stand on the first row.
class EngineRecordset : public Recordset {
 public:
  bool isEOF() override;
  void moveNext() override;
  FieldValue getField(std::string_view column) override;
  bool readText(std::string_view column, std::string* text) override;
  FieldValue readCurrency(std::string_view column) override;
  CellRead readInt32(std::string_view column, int32_t* value) override;
  void addNew() override;
  void setField(std::string_view column, const FieldValue& value) override;
  void update() override;
  void close() override;

 protected:
  explicit EngineRecordset(std::string table) : table_(std::move(table)) {}

  // The next column of the result set, by the name the engine gives it.
  void addColumn(std::string_view engineName);
  size_t columnCount() const { return types_.size(); }
  schema::ColumnType columnType(size_t index) const { return types_[index]; }
  const std::string& columnName(size_t index) const { return names_[index]; }

  // Ends the read: the set is at its end and the engine releases what the
  // read holds (its lock on the table). Once only.
  void endRead();

  // Moves to the next row, or calls endRead when there is none; throws
  // DbError when the engine fails.
  virtual void fetch() = 0;
  // The value of column `index` of the current row. `asked` is the name as
  // the caller wrote it, for messages.
  virtual FieldValue readColumn(size_t index, std::string_view asked) = 0;
  // readText of column `index`: by default through readColumn; an engine
  // that can copy the text straight into *text does so.
  virtual bool readColumnText(size_t index, std::string_view asked, std::string* text);
  // readCurrency of column `index`, a currency column.
  virtual FieldValue readColumnCurrency(size_t index) = 0;
  // readInt32 of column `index`, an integer column, *value already 0: by
  // default through readColumn, for an engine whose reads of such a column
  // never refuse a cell; an engine that refuses some tells them apart here.
  virtual CellRead readColumnInt32(size_t index, std::string_view asked, int32_t* value);
  // Stores `row`, begun and complete; the read has ended.
  virtual void storeRow(const NewRow& row) = 0;
  // Releases what the current read holds in the engine.
  virtual void releaseRead() = 0;
  // Releases the engine's statement and connection.
  virtual void releaseEngine() = 0;

 private:
  void requireOpen() const;
  void requireRow() const;
  // The index of `column` (any case) in the result set; throws DbError when
  // it has none.
  size_t columnIndex(std::string_view column) const;

  std::string table_;
  std::vector<std::string> names_;
  std::vector<schema::ColumnType> types_;
  bool closed_ = false;
  bool eof_ = false;
  NewRow row_;
};

}  // namespace orbiloge::db

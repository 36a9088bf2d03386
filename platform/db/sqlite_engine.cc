// The SQLite engine: the demo database and most tests. Dates are stored as
// 'YYYY-MM-DD HH:MM:SS' texts and currency as decimal numbers of units, so
// the show query's Jet date literal becomes a bound date text here.
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "platform/db/db_engine.h"
#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge::db {

namespace {

// The connection, shared by the database and its open result sets so that
// none of them outlives it.
struct Connection {
  sqlite3* handle = nullptr;
  ~Connection() { sqlite3_close_v2(handle); }
};

[[noreturn]] void fail(sqlite3* handle) { throw DbError(sqlite3_errmsg(handle)); }

void check(sqlite3* handle, int code) {
  if (code != SQLITE_OK) fail(handle);
}

void bindText(sqlite3* handle, sqlite3_stmt* statement, int index, const std::string& text) {
  check(handle, sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT));
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3* handle, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  const int code =
      sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
  Statement owned(statement);
  check(handle, code);
  return owned;
}

[[noreturn]] void badValue(std::string_view column, const char* what, std::string_view text) {
  throw DbError(format("Data type conversion error: column '%.*s' holds %s '%.*s'",
                       static_cast<int>(column.size()), column.data(), what,
                       static_cast<int>(text.size()), text.data()));
}

std::string columnText(sqlite3_stmt* statement, int index) {
  const unsigned char* text = sqlite3_column_text(statement, index);
  const int size = sqlite3_column_bytes(statement, index);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
              : std::string();
}

// A stored number as a 64-bit integer, whatever its storage class, when it
// is a whole number.
bool wholeNumber(sqlite3_stmt* statement, int index, int64_t* value) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
      *value = sqlite3_column_int64(statement, index);
      return true;
    case SQLITE_FLOAT: {
      const double real = sqlite3_column_double(statement, index);
      if (!(std::trunc(real) == real && std::fabs(real) < 9.2e18)) return false;
      *value = static_cast<int64_t>(real);
      return true;
    }
    default: {
      int64_t tenThousandths;
      if (!parseNumberText(columnText(statement, index), &tenThousandths) ||
          tenThousandths % 10000 != 0) {
        return false;
      }
      *value = tenThousandths / 10000;
      return true;
    }
  }
}

// A currency cell: its value, null, or its text when that reads as no
// amount. The text form of the stored number is read digit by digit: going
// through a double could lose a ten-thousandth.
FieldValue currencyCell(sqlite3_stmt* statement, int index) {
  if (sqlite3_column_type(statement, index) == SQLITE_NULL) return std::monostate{};
  std::string text = columnText(statement, index);
  int64_t tenThousandths;
  if (!parseCurrencyText(text, &tenThousandths)) return text;
  return Currency{tenThousandths};
}

// A stored value that is not null as a 32-bit integer, when it is a whole
// number within 32 bits.
bool int32Value(sqlite3_stmt* statement, int index, int32_t* value) {
  int64_t whole;
  if (!wholeNumber(statement, index, &whole) || whole < std::numeric_limits<int32_t>::min() ||
      whole > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *value = static_cast<int32_t>(whole);
  return true;
}

FieldValue readValue(sqlite3_stmt* statement, int index, schema::ColumnType type,
                     std::string_view column) {
  if (sqlite3_column_type(statement, index) == SQLITE_NULL) return std::monostate{};
  switch (type) {
    case schema::ColumnType::kText:
      return columnText(statement, index);
    case schema::ColumnType::kInt32: {
      int32_t value;
      if (!int32Value(statement, index, &value)) {
        badValue(column, "no 32-bit integer", columnText(statement, index));
      }
      return value;
    }
    case schema::ColumnType::kYesNo: {
      if (sqlite3_column_type(statement, index) == SQLITE_INTEGER)
        return YesNo{sqlite3_column_int64(statement, index) != 0};
      int64_t tenThousandths;
      if (!parseNumberText(columnText(statement, index), &tenThousandths)) {
        badValue(column, "no yes/no value", columnText(statement, index));
      }
      return YesNo{tenThousandths != 0};
    }
    case schema::ColumnType::kCurrency: {
      FieldValue cell = currencyCell(statement, index);
      if (const auto* text = std::get_if<std::string>(&cell))
        badValue(column, "no currency value", *text);
      return cell;
    }
    case schema::ColumnType::kDate: {
      OleDate date;
      const std::string text = columnText(statement, index);
      if (!parseDateText(text, &date)) badValue(column, "no date", text);
      return date;
    }
  }
  return std::monostate{};
}

void bindValue(sqlite3* handle, sqlite3_stmt* statement, int index, const FieldValue& value,
               schema::ColumnType type) {
  if (isNull(value)) {
    check(handle, sqlite3_bind_null(statement, index));
  } else if (const auto* number = std::get_if<int32_t>(&value)) {
    check(handle, sqlite3_bind_int(statement, index,
                                   type == schema::ColumnType::kYesNo && *number ? -1 : *number));
  } else if (const auto* flag = std::get_if<YesNo>(&value)) {
    check(handle, sqlite3_bind_int(statement, index, flag->value ? -1 : 0));
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    bindText(handle, statement, index, *text);
  } else if (const auto* date = std::get_if<OleDate>(&value)) {
    std::string stamp;
    if (!dateText(*date, &stamp))
      throw DbError("Data type conversion error: a date outside the calendar");
    bindText(handle, statement, index, stamp);
  } else if (const auto* money = std::get_if<Currency>(&value)) {
    // Decimal text; the column's numeric affinity stores it as a number
    // without going through binary fractions when it is whole.
    bindText(handle, statement, index, currencyText(money->tenThousandths));
  }
}

class SqliteRecordset : public EngineRecordset {
 public:
  SqliteRecordset(std::shared_ptr<Connection> connection, Statement statement, std::string table)
      : EngineRecordset(std::move(table)),
        connection_(std::move(connection)),
        statement_(std::move(statement)) {
    const int count = sqlite3_column_count(statement_.get());
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(statement_.get(), i);
      addColumn(name ? name : "");
    }
    fetch();
  }

 private:
  void fetch() override {
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) return;
    if (code != SQLITE_DONE) fail(connection_->handle);
    // Ends the read at once so that its lock does not stand in the way of
    // a write on this or another connection.
    endRead();
  }

  FieldValue readColumn(size_t index, std::string_view asked) override {
    return readValue(statement_.get(), static_cast<int>(index), columnType(index), asked);
  }

  FieldValue readColumnCurrency(size_t index) override {
    return currencyCell(statement_.get(), static_cast<int>(index));
  }

  CellRead readColumnInt32(size_t index, std::string_view, int32_t* value) override {
    sqlite3_stmt* statement = statement_.get();
    const int column = static_cast<int>(index);
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return CellRead::kNull;
    return int32Value(statement, column, value) ? CellRead::kValue : CellRead::kUnreadable;
  }

  // A text column's bytes copied straight into the caller's buffer.
  bool readColumnText(size_t index, std::string_view asked, std::string* text) override {
    if (columnType(index) != schema::ColumnType::kText) {
      return EngineRecordset::readColumnText(index, asked, text);
    }
    sqlite3_stmt* statement = statement_.get();
    const int column = static_cast<int>(index);
    text->clear();
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return false;
    const unsigned char* bytes = sqlite3_column_text(statement, column);
    if (bytes != nullptr) {
      text->assign(reinterpret_cast<const char*>(bytes),
                   static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    }
    return true;
  }

  void storeRow(const NewRow& row) override {
    sqlite3* handle = connection_->handle;
    Statement insert = prepare(handle, insertStatement(row));
    for (size_t i = 0; i < row.values.size(); ++i) {
      bindValue(handle, insert.get(), static_cast<int>(i + 1), row.values[i].second, row.types[i]);
    }
    const int code = sqlite3_step(insert.get());
    if (code != SQLITE_DONE) fail(handle);
  }

  void releaseRead() override { sqlite3_reset(statement_.get()); }

  void releaseEngine() override {
    statement_.reset();
    connection_.reset();
  }

  // Declared first so that the statement is finalized before the connection
  // closes.
  std::shared_ptr<Connection> connection_;
  Statement statement_;
};

class SqliteDb : public EngineDb {
 public:
  SqliteDb(std::shared_ptr<Connection> connection, const std::string& path)
      : EngineDb("SQLite " + path), connection_(std::move(connection)) {}

  std::unique_ptr<Recordset> openDynaset(const std::string& query) override {
    requireOpen(connection_ != nullptr);
    std::vector<std::string> dates;
    const std::string sql = rewriteDateLiterals(query, &dates);
    sqlite3* handle = connection_->handle;
    Statement statement = prepare(handle, sql);
    for (size_t i = 0; i < dates.size(); ++i)
      bindText(handle, statement.get(), static_cast<int>(i + 1), dates[i]);
    return std::make_unique<SqliteRecordset>(connection_, std::move(statement), queryTable(sql));
  }

  void beginTransaction() override {
    requireOpen(connection_ != nullptr);
    execute("BEGIN");
  }

  void rollback() override {
    requireOpen(connection_ != nullptr);
    if (sqlite3_get_autocommit(connection_->handle)) throw DbError("no transaction is open");
    execute("ROLLBACK");
  }

  // A transaction still open is rolled back as the connection closes.
  void close() override { connection_.reset(); }

 private:
  void execute(const char* sql) {
    check(connection_->handle, sqlite3_exec(connection_->handle, sql, nullptr, nullptr, nullptr));
  }

  std::shared_ptr<Connection> connection_;
};

}  // namespace

std::string plainFileName(const std::string& path) {
  // SQLite takes a name that begins with "file:" for a URI whenever it was
  // built with URI names on (as Debian's is), whatever the open flags say: a
  // URI's options could then open another file, or this one under another
  // name, past the program's lock. "./" before such a (relative) name keeps
  // it the same file and no URI.
  return startsWithIgnoringAsciiCase(path, "file:") ? "./" + path : path;
}

std::unique_ptr<BoxOfficeDb> openSqlite(const std::string& path, const DbOpenOptions& options) {
  auto connection = std::make_shared<Connection>();
  // No SQLITE_OPEN_URI, and no SQLITE_OPEN_CREATE: never a URI, never a new
  // file. SQLITE_OPEN_NOMUTEX: a connection is only ever used by the thread
  // that opened it, so SQLite need not take its lock around every call, a
  // few million of them when the stored keys are read.
  const int flags =
      (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(plainFileName(path).c_str(), &connection->handle, flags, nullptr) !=
      SQLITE_OK) {
    const std::string message =
        connection->handle ? sqlite3_errmsg(connection->handle) : "out of memory";
    throw DbError(message + ": " + path);
  }
  check(connection->handle, sqlite3_busy_timeout(connection->handle, options.busyTimeoutMs));
  // Opening reads nothing; a file that is not a database shows only here.
  if (sqlite3_exec(connection->handle, "PRAGMA schema_version", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    throw DbError(std::string(sqlite3_errmsg(connection->handle)) + ": " + path);
  }
  return std::make_unique<SqliteDb>(std::move(connection), path);
}

}  // namespace orbiloge::db

// The ODBC engine: the box-office application's Access (Jet) file on Windows
// through the Access driver, and any other ODBC data source (the SQLite ODBC
// driver in tests). Every value goes to the driver as a bound parameter.
#include <algorithm>

#include "platform/access_driver.h"
#include "platform/db/db_engine.h"
#include "platform/db/odbc_support.h"
#include "platform/text.h"

namespace orbiloge::db {

namespace {

class OdbcRecordset final : public EngineRecordset {
 public:
  OdbcRecordset(std::shared_ptr<Environment> environment, std::string table)
      : EngineRecordset(std::move(table)), environment_(std::move(environment)) {}

  // Runs the query with its date parameters and fetches the first row.
  void open(const std::string& query, const std::vector<std::string>& dates) {
    const Environment& environment = *environment_;
    allocateStatement(environment, &statement_);
    std::vector<Parameter> parameters(dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
      bindWideText(environment, statement_.handle, static_cast<SQLUSMALLINT>(i + 1), &parameters[i],
                   dates[i], SQL_WVARCHAR, 0, 0);
    }
    std::u16string text = utf16FromUtf8(query);
    const SQLRETURN code =
        SQLExecDirectW(statement_.handle, wide(text), static_cast<SQLINTEGER>(text.size()));
    if (!succeeded(code))
      environment.fail(SQL_HANDLE_STMT, statement_.handle, "cannot run the query");
    describeColumns();
    fetch();
  }

 private:
  void describeColumns() {
    const Environment& environment = *environment_;
    SQLSMALLINT count = 0;
    if (!succeeded(SQLNumResultCols(statement_.handle, &count))) {
      environment.fail(SQL_HANDLE_STMT, statement_.handle, "cannot describe the result set");
    }
    for (SQLSMALLINT i = 1; i <= count; ++i) {
      std::u16string name(256, u'\0');
      SQLSMALLINT length = 0, dataType = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      if (!succeeded(SQLDescribeColW(statement_.handle, static_cast<SQLUSMALLINT>(i), wide(name),
                                     static_cast<SQLSMALLINT>(name.size()), &length, &dataType,
                                     &size, &digits, &nullable))) {
        environment.fail(SQL_HANDLE_STMT, statement_.handle, "cannot describe the result set");
      }
      name.resize(std::min(static_cast<size_t>(length), name.size() - 1));
      addColumn(utf8FromUtf16(name));
    }
  }

  // Reads the whole row, left to right, as the Access driver requires.
  void fetch() override {
    const SQLRETURN code = SQLFetch(statement_.handle);
    if (code == SQL_NO_DATA) {
      // Ends the read at once, releasing the driver's hold on the table.
      endRead();
      return;
    }
    if (!succeeded(code))
      environment_->fail(SQL_HANDLE_STMT, statement_.handle, "cannot fetch a row");
    row_.clear();
    for (size_t i = 0; i < columnCount(); ++i) {
      row_.push_back(db::readColumn(*environment_, statement_.handle,
                                    static_cast<SQLUSMALLINT>(i + 1), columnType(i),
                                    columnName(i)));
    }
  }

  FieldValue readColumn(size_t index, std::string_view) override {
    if (columnType(index) != schema::ColumnType::kCurrency) return row_[index];
    return readableCurrency(*environment_, row_[index], columnName(index));
  }

  FieldValue readColumnCurrency(size_t index) override { return row_[index]; }

  void storeRow(const NewRow& row) override {
    const Environment& environment = *environment_;
    StatementHandle insert;
    allocateStatement(environment, &insert);
    std::u16string text = utf16FromUtf8(insertStatement(row));
    if (!succeeded(SQLPrepareW(insert.handle, wide(text), static_cast<SQLINTEGER>(text.size())))) {
      environment.fail(SQL_HANDLE_STMT, insert.handle, "cannot prepare the new row");
    }
    std::vector<Parameter> parameters(row.values.size());
    for (size_t i = 0; i < row.values.size(); ++i) {
      bindValue(environment, insert.handle, static_cast<SQLUSMALLINT>(i + 1), &parameters[i],
                row.values[i].second, row.types[i]);
    }
    const SQLRETURN code = SQLExecute(insert.handle);
    if (!succeeded(code))
      environment.fail(SQL_HANDLE_STMT, insert.handle, "cannot store the new row");
  }

  void releaseRead() override {
    row_.clear();
    SQLFreeStmt(statement_.handle, SQL_CLOSE);
  }

  void releaseEngine() override {
    statement_.reset();
    environment_.reset();
  }

  // Declared first so that the statement is freed before the connection.
  std::shared_ptr<Environment> environment_;
  StatementHandle statement_;
  // The current row, read whole by fetch; a currency cell that reads as no
  // amount holds its text, for getField to refuse and readCurrency to give.
  std::vector<FieldValue> row_;
};

class OdbcDb : public EngineDb {
 public:
  OdbcDb(std::shared_ptr<Environment> environment, std::string description)
      : EngineDb(std::move(description)), environment_(std::move(environment)) {}

  std::unique_ptr<Recordset> openDynaset(const std::string& query) override {
    requireOpen(environment_ != nullptr);
    // Jet reads its own date literal; other drivers get the date as a bound
    // text. Either way the literal must be a well-formed date.
    std::vector<std::string> dates;
    const std::string sql = rewriteDateLiterals(query, environment_->jet ? nullptr : &dates);
    auto recordset = std::make_unique<OdbcRecordset>(environment_, queryTable(sql));
    recordset->open(sql, dates);
    return recordset;
  }

  ColumnLimits columnLimits(const std::string& table) override {
    requireOpen(environment_ != nullptr);
    const std::string key = lowerAscii(table);
    auto it = environment_->limits.find(key);
    if (it == environment_->limits.end())
      it = environment_->limits.emplace(key, readLimits(table)).first;
    return it->second;
  }

  void beginTransaction() override {
    requireOpen(environment_ != nullptr);
    Environment& environment = *environment_;
    if (environment.inTransaction) throw DbError("a transaction is already open");
    SQLUSMALLINT capable = SQL_TC_NONE;
    if (!succeeded(
            SQLGetInfoW(environment.dbc, SQL_TXN_CAPABLE, &capable, sizeof(capable), nullptr))) {
      environment.fail(SQL_HANDLE_DBC, environment.dbc, "cannot ask the driver for transactions");
    }
    if (capable == SQL_TC_NONE) throw DbError("the ODBC driver does not support transactions");
    setAutocommit(SQL_AUTOCOMMIT_OFF, "cannot begin a transaction");
    environment.inTransaction = true;
  }

  void rollback() override {
    requireOpen(environment_ != nullptr);
    Environment& environment = *environment_;
    if (!environment.inTransaction) throw DbError("no transaction is open");
    if (!succeeded(SQLEndTran(SQL_HANDLE_DBC, environment.dbc, SQL_ROLLBACK)))
      environment.fail(SQL_HANDLE_DBC, environment.dbc, "cannot roll the transaction back");
    environment.inTransaction = false;
    setAutocommit(SQL_AUTOCOMMIT_ON, "cannot store rows at once again");
  }

  // A transaction still open is rolled back as the connection closes
  // (~Environment).
  void close() override { environment_.reset(); }

 private:
  void setAutocommit(uintptr_t mode, const char* what) {
    if (!succeeded(SQLSetConnectAttrW(environment_->dbc, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(mode), SQL_IS_UINTEGER))) {
      environment_->fail(SQL_HANDLE_DBC, environment_->dbc, what);
    }
  }

  // The catalog's description of the table's columns (SQLColumns): the size
  // of a character column is the most characters it holds; a long text
  // (memo) column and every other type hold any text.
  ColumnLimits readLimits(const std::string& table) {
    const Environment& environment = *environment_;
    StatementHandle statement;
    allocateStatement(environment, &statement);
    std::u16string tableName = utf16FromUtf8(table);
    if (!succeeded(SQLColumnsW(statement.handle, nullptr, 0, nullptr, 0, wide(tableName),
                               static_cast<SQLSMALLINT>(tableName.size()), nullptr, 0))) {
      environment.fail(SQL_HANDLE_STMT, statement.handle, "cannot read the columns of the table");
    }
    ColumnLimits limits;
    limits.declared = true;
    for (;;) {
      const SQLRETURN code = SQLFetch(statement.handle);
      if (code == SQL_NO_DATA) break;
      if (!succeeded(code))
        environment.fail(SQL_HANDLE_STMT, statement.handle, "cannot read the columns of the table");
      // COLUMN_NAME, DATA_TYPE and COLUMN_SIZE, read left to right.
      std::u16string column;
      if (!readWide(environment, statement.handle, 4, &column)) continue;
      SQLSMALLINT type = 0;
      SQLINTEGER size = 0;
      SQLLEN typeIndicator = 0, sizeIndicator = 0;
      if (!succeeded(SQLGetData(statement.handle, 5, SQL_C_SSHORT, &type, 0, &typeIndicator)) ||
          !succeeded(SQLGetData(statement.handle, 7, SQL_C_SLONG, &size, 0, &sizeIndicator))) {
        environment.fail(SQL_HANDLE_STMT, statement.handle, "cannot read the columns of the table");
      }
      const std::string columnName = lowerAscii(utf8FromUtf16(column));
      limits.columns.insert(columnName);
      const bool limited =
          type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR;
      if (limited && typeIndicator != SQL_NULL_DATA && sizeIndicator != SQL_NULL_DATA && size > 0) {
        limits.textCharacters[columnName] = static_cast<size_t>(size);
      }
    }
    return limits;
  }

  std::shared_ptr<Environment> environment_;
};

}  // namespace

std::unique_ptr<BoxOfficeDb> openOdbc(const std::string& connection, bool readOnly,
                                      std::vector<std::string> secrets, std::string description) {
  auto environment = std::make_shared<Environment>();
  environment->secrets = std::move(secrets);
  allocateEnvironment(environment.get());
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment->env, &environment->dbc))) {
    environment->fail(SQL_HANDLE_ENV, environment->env, "cannot allocate an ODBC connection");
  }
  if (readOnly) {
    SQLSetConnectAttrW(environment->dbc, SQL_ATTR_ACCESS_MODE,
                       reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_MODE_READ_ONLY)), 0);
  }
  std::u16string text = utf16FromUtf8(connection);
  const SQLRETURN code = SQLDriverConnectW(environment->dbc, nullptr, wide(text),
                                           static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
  // The connection string holds the password: it is never kept longer than
  // needed nor put into a message.
  std::fill(text.begin(), text.end(), u'\0');
  if (!succeeded(code))
    environment->fail(SQL_HANDLE_DBC, environment->dbc, "cannot connect to the ODBC data source");
  environment->connected = true;

  std::u16string dbms(128, u'\0');
  SQLSMALLINT length = 0;
  if (!succeeded(SQLGetInfoW(environment->dbc, SQL_DBMS_NAME, wide(dbms),
                             static_cast<SQLSMALLINT>(dbms.size() * sizeof(char16_t)), &length))) {
    environment->fail(SQL_HANDLE_DBC, environment->dbc,
                      "cannot ask the driver its database system");
  }
  dbms.resize(std::min(static_cast<size_t>(length) / sizeof(char16_t), dbms.size() - 1));
  environment->jet = equalIgnoringAsciiCase(utf8FromUtf16(dbms), "ACCESS");
  return std::make_unique<OdbcDb>(std::move(environment), std::move(description));
}

}  // namespace orbiloge::db

namespace orbiloge {

std::vector<std::string> installedOdbcDrivers() {
  std::vector<std::string> drivers;
  db::Environment environment;
  try {
    db::allocateEnvironment(&environment);
  } catch (const DbError&) {
    return drivers;
  }
  std::u16string name(256, u'\0');
  std::u16string attributes(1024, u'\0');
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    SQLRETURN code =
        SQLDriversW(environment.env, direction, db::wide(name),
                    static_cast<SQLSMALLINT>(name.size()), &nameLength, db::wide(attributes),
                    static_cast<SQLSMALLINT>(attributes.size()), &attributesLength);
    if (code == SQL_SUCCESS_WITH_INFO && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
      // A name longer than the buffer: the list is read again from its
      // start with room for it, as an entry cannot be fetched twice.
      name.assign(static_cast<size_t>(nameLength) + 1, u'\0');
      drivers.clear();
      direction = SQL_FETCH_FIRST;
      continue;
    }
    if (!db::succeeded(code)) break;
    drivers.push_back(utf8FromUtf16(
        std::u16string_view(name.data(), std::min<size_t>(nameLength, name.size() - 1))));
    direction = SQL_FETCH_NEXT;
  }
  return drivers;
}

}  // namespace orbiloge

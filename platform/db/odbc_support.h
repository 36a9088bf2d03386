// The ODBC engine's common ground: the connection and statement handles, the
// engine's messages, and the conversion of field values to bound parameters
// and from column data. Only the wide API is used, with UTF-16 buffers, so
// that names outside the machine's code page survive. Internal to the
// database adapter.
#pragma once

#include "platform/windows_api.h"

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/box_office_db.h"
#include "platform/schema.h"

namespace orbiloge::db {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide API must use UTF-16 code units");

inline bool succeeded(SQLRETURN code) {
  return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO;
}

inline SQLWCHAR* wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// An ODBC environment and its one connection, shared by the database and its
// open result sets so that none of them outlives it.
struct Environment {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  // The Access (Jet) driver, which has a date type and exact numerics of its
  // own; other drivers (SQLite's) take texts.
  bool jet = false;
  // Whether the connection is in manual-commit mode with a transaction that
  // is neither committed nor rolled back.
  bool inTransaction = false;
  std::vector<std::string> secrets;
  // The column sizes of each table asked for, read once per connection.
  std::map<std::string, ColumnLimits> limits;

  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment();

  // `message` with every secret masked.
  std::string withoutSecrets(std::string message) const;
  // Throws DbError with the diagnostics of `handle` (or `what` when it has
  // none), without any secret.
  [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) const;
};

// A statement handle, freed with its owner.
struct StatementHandle {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  StatementHandle() = default;
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  ~StatementHandle() { reset(); }
  void reset() {
    if (handle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle);
    handle = SQL_NULL_HSTMT;
  }
};

// Allocates an ODBC 3 environment handle into environment->env; throws
// DbError when the driver manager refuses.
void allocateEnvironment(Environment* environment);

void allocateStatement(const Environment& environment, StatementHandle* statement);

// One bound parameter's buffers; they must stay put until the statement ran.
struct Parameter {
  std::u16string text;
  SQLINTEGER number = 0;
  SQL_TIMESTAMP_STRUCT stamp{};
  SQL_NUMERIC_STRUCT numeric{};
  SQLLEN indicator = 0;
};

// Binds `utf8` as a wide text of `sqlType`; `size` 0 stands for the text's
// own length.
void bindWideText(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT index,
                  Parameter* parameter, const std::string& utf8, SQLSMALLINT sqlType, SQLULEN size,
                  SQLSMALLINT digits);

// Binds `value` for a column of `type`, in the form the driver takes.
void bindValue(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT index,
               Parameter* parameter, const FieldValue& value, schema::ColumnType type);

// The whole text of a column, read in pieces; false for null.
bool readWide(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT column,
              std::u16string* text);

// The value of `column` of the fetched row as `type`; `name` is the column's
// name, for messages. A currency cell whose text reads as no amount gives
// that text: the rest of its row is still read (see readableCurrency).
FieldValue readColumn(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT column,
                      schema::ColumnType type, std::string_view name);

// `value`, read by readColumn from currency column `name`; throws DbError
// when it is the text of a cell that reads as no amount.
FieldValue readableCurrency(const Environment& environment, FieldValue value,
                            std::string_view name);

}  // namespace orbiloge::db

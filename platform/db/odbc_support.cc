/*
 * Sets up the ODBC environment's handles, frees them, and turns driver failures into errors. Every
 * failure goes through Environment::fail: it collects the handle's diagnostic records, uses the
 * caller's fixed text when there are none, and masks each secret before throwing DbError.
 * allocateEnvironment fills env and must come before any connection handle is allocated on it.
 * allocateStatement needs a connection handle already in dbc.
 */
#include "platform/db/odbc_support.h"

#include <algorithm>

#include "platform/text.h"

namespace orbiloge::db {

namespace {

// The diagnostic records of a handle, "[state] text" joined by "; ".
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string message;
  // Records are numbered from 1. The loop ends at the first call that does not succeed, which
  // happens after the last record.
  for (SQLSMALLINT record = 1;; ++record) {
    std::u16string state(6, u'\0');
    std::u16string text(1024, u'\0');
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN code = SQLGetDiagRecW(type, handle, record, wide(state), &native, wide(text),
                                    static_cast<SQLSMALLINT>(text.size()), &length);
    // A text longer than the buffer is read again with room for it. For example, a length of 1500
    // grows the buffer to 1501 units, leaving room for the terminator.
    if (code == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<size_t>(length) + 1, u'\0');
      code = SQLGetDiagRecW(type, handle, record, wide(state), &native, wide(text),
                            static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!succeeded(code)) break;
    text.resize(std::min(static_cast<size_t>(length), text.size()));
    // The state is five characters followed by a terminator, which is why its buffer holds six
    // units.
    state.resize(5);
    if (!message.empty()) message += "; ";
    message += '[';
    message += utf8FromUtf16(state);
    message += "] ";
    message += utf8FromUtf16(text);
  }
  return message;
}

}  // namespace

Environment::~Environment() {
  // A driver refuses to disconnect in the middle of a transaction, and would
  // keep the file locked: the transaction is dropped first.
  if (connected && inTransaction) SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
  // The order matters: disconnect before freeing the connection handle, and free the connection
  // handle before the environment it was allocated from.
  if (connected) SQLDisconnect(dbc);
  if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
}

std::string Environment::withoutSecrets(std::string message) const {
  for (const std::string& secret : secrets) message = withoutSecret(std::move(message), secret);
  return message;
}

void Environment::fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) const {
  std::string message = diagnostics(type, handle);
  if (message.empty()) message = what;
  throw DbError(withoutSecrets(std::move(message)));
}

void allocateEnvironment(Environment* environment) {
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment->env))) {
    throw DbError("cannot allocate the ODBC environment");
  }
  if (!succeeded(SQLSetEnvAttr(environment->env, SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)),
                               0))) {
    environment->fail(SQL_HANDLE_ENV, environment->env, "cannot set the ODBC version");
  }
}

void allocateStatement(const Environment& environment, StatementHandle* statement) {
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, environment.dbc, &statement->handle))) {
    environment.fail(SQL_HANDLE_DBC, environment.dbc, "cannot allocate an ODBC statement");
  }
}

}  // namespace orbiloge::db

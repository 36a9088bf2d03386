#include "platform/db/ledger_sql.h"

#include <limits>
#include <system_error>

#include "platform/text.h"

namespace orbiloge::db::ledger_sql {

// The engine's message for the last failure on `handle`. For a file it could
// not open or write, the system's reason follows on POSIX systems, where the
// engine keeps it as an errno ("unable to open database file" alone does not
// tell a missing folder from a read-only one); Windows' codes are left out.
std::string engineMessage(sqlite3* handle) {
  if (handle == nullptr) return "out of memory";
  std::string message = sqlite3_errmsg(handle);
#ifndef _WIN32
  const int primary = sqlite3_extended_errcode(handle) & 0xff;
  const int error = sqlite3_system_errno(handle);
  if ((primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) && error != 0) {
    message += ": " + std::generic_category().message(error);
  }
#endif
  return message;
}

void fail(sqlite3* handle) {
  throw EngineFailure{sqlite3_extended_errcode(handle) & 0xff, engineMessage(handle)};
}

void check(sqlite3* handle, int code) {
  if (code != SQLITE_OK) fail(handle);
}

Statement prepare(sqlite3* handle, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  const int code =
      sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
  Statement owned(statement);
  check(handle, code);
  return owned;
}

void bindText(sqlite3* handle, sqlite3_stmt* statement, int index, const std::string& text) {
  check(handle, sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT));
}

void bindNumber(sqlite3* handle, sqlite3_stmt* statement, int index, int64_t number) {
  check(handle, sqlite3_bind_int64(statement, index, number));
}

// Steps a statement that gives no row.
void run(sqlite3* handle, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) fail(handle);
}

void execute(sqlite3* handle, const char* sql) {
  check(handle, sqlite3_exec(handle, sql, nullptr, nullptr, nullptr));
}

// Steps a query: true for a row, false at its end.
bool nextRow(sqlite3* handle, sqlite3_stmt* statement) {
  const int code = sqlite3_step(statement);
  if (code == SQLITE_ROW) return true;
  if (code != SQLITE_DONE) fail(handle);
  return false;
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
              : std::string();
}

// A stored whole number from `low` to `high`; anything else is a damaged
// ledger.
int64_t storedNumber(sqlite3_stmt* statement, int column, int64_t low, int64_t high) {
  const int64_t value = sqlite3_column_int64(statement, column);
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER || value < low || value > high) {
    throw EngineFailure{SQLITE_CORRUPT, format("ledger column %s holds '%s'",
                                               sqlite3_column_name(statement, column),
                                               columnText(statement, column).c_str())};
  }
  return value;
}

bool hasTable(sqlite3* handle, const char* name) {
  Statement query =
      prepare(handle, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  bindText(handle, query.get(), 1, name);
  return nextRow(handle, query.get());
}

namespace {

// The query of the value `name` of `about`, on its row; null when there is
// none or it is null.
Statement aboutValue(sqlite3* handle, const char* name) {
  Statement query = prepare(handle, "SELECT value FROM about WHERE name = ?1");
  bindText(handle, query.get(), 1, name);
  if (!nextRow(handle, query.get()) || sqlite3_column_type(query.get(), 0) == SQLITE_NULL) {
    return nullptr;
  }
  return query;
}

Statement putAbout(sqlite3* handle, const char* name) {
  Statement put = prepare(handle, "INSERT OR REPLACE INTO about (name, value) VALUES (?1, ?2)");
  bindText(handle, put.get(), 1, name);
  return put;
}

}  // namespace

std::optional<int64_t> aboutNumber(sqlite3* handle, const char* name) {
  Statement query = aboutValue(handle, name);
  if (query == nullptr) return std::nullopt;
  return storedNumber(query.get(), 0, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max());
}

std::optional<std::string> aboutText(sqlite3* handle, const char* name) {
  Statement query = aboutValue(handle, name);
  if (query == nullptr) return std::nullopt;
  return columnText(query.get(), 0);
}

void putAboutNumber(sqlite3* handle, const char* name, int64_t number) {
  Statement put = putAbout(handle, name);
  bindNumber(handle, put.get(), 2, number);
  run(handle, put.get());
}

void putAboutText(sqlite3* handle, const char* name, const std::string& text) {
  Statement put = putAbout(handle, name);
  bindText(handle, put.get(), 2, text);
  run(handle, put.get());
}

}  // namespace orbiloge::db::ledger_sql

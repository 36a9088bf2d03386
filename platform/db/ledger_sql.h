// The SQL the ledger's SQLite file is read and written with: a connection,
// prepared statements, bound values and the engine's failures. Internal to
// the adapter (sqlite_ledger.cc).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orbiloge::db::ledger_sql {

struct Connection {
  sqlite3* handle = nullptr;
  ~Connection() { sqlite3_close_v2(handle); }
};

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// A failure of the engine: the code, to tell a file that holds no ledger
// from one that cannot be reached, and the message.
struct EngineFailure {
  int code;
  std::string message;
};

// The engine's message for the last failure on `handle`, with the system's
// reason for a file it could not open or write, where the engine keeps it.
std::string engineMessage(sqlite3* handle);
// Throw the last failure on `handle` as an EngineFailure.
[[noreturn]] void fail(sqlite3* handle);
void check(sqlite3* handle, int code);
Statement prepare(sqlite3* handle, const std::string& sql);
void bindText(sqlite3* handle, sqlite3_stmt* statement, int index, const std::string& text);
void bindNumber(sqlite3* handle, sqlite3_stmt* statement, int index, int64_t number);
// Steps a statement that gives no row.
void run(sqlite3* handle, sqlite3_stmt* statement);
void execute(sqlite3* handle, const char* sql);
// Steps a query: true for a row, false at its end.
bool nextRow(sqlite3* handle, sqlite3_stmt* statement);
std::string columnText(sqlite3_stmt* statement, int column);
// A stored whole number from `low` to `high`; anything else is a damaged
// ledger (an EngineFailure saying so).
int64_t storedNumber(sqlite3_stmt* statement, int column, int64_t low, int64_t high);

// Whether the file has the table `name` (a ledger of an earlier format, read
// only, lacks the later ones).
bool hasTable(sqlite3* handle, const char* name);

// The value `name` of the table `about`: its number, or its text; nothing
// when there is none, or it is null.
std::optional<int64_t> aboutNumber(sqlite3* handle, const char* name);
std::optional<std::string> aboutText(sqlite3* handle, const char* name);
void putAboutNumber(sqlite3* handle, const char* name, int64_t number);
void putAboutText(sqlite3* handle, const char* name, const std::string& text);

}  // namespace orbiloge::db::ledger_sql

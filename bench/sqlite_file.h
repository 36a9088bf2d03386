// Plain SQLite access for building and reading back the benchmark's
// databases, outside the program's own adapter so that neither the data nor
// the comparison depends on the code being measured. Every failure ends the
// benchmark through fail().
#pragma once

#include <sqlite3.h>

#include <string>

namespace orbiloge::bench {

// Opens the file read-write (created when missing) or read-only.
sqlite3* openSqlite(const std::string& path, bool readOnly);

// Runs every statement of `sql`.
void exec(sqlite3* db, const std::string& sql);

// One prepared statement, finalized on destruction.
struct Statement {
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds `value` as text to the 1-based parameter `column`.
  void text(int column, const std::string& value);
  // Steps a statement that returns no rows, then resets it and clears its
  // bindings for the next row.
  void run(sqlite3* db);

  sqlite3_stmt* handle = nullptr;
};

}  // namespace orbiloge::bench

#include "bench/sqlite_file.h"

#include "bench/common.h"

namespace orbiloge::bench {

sqlite3* openSqlite(const std::string& path, bool readOnly) {
  sqlite3* db = nullptr;
  if (readOnly) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      fail("cannot open " + path);
    }
  } else if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    fail("cannot create " + path);
  }
  return db;
}

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "?";
    sqlite3_free(message);
    fail("sqlite: " + text);
  }
}

Statement::Statement(sqlite3* db, const std::string& sql) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr) != SQLITE_OK) {
    fail(std::string("sqlite: ") + sqlite3_errmsg(db) + " in " + sql);
  }
}

Statement::~Statement() { sqlite3_finalize(handle); }

void Statement::text(int column, const std::string& value) {
  sqlite3_bind_text(handle, column, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void Statement::run(sqlite3* db) {
  if (sqlite3_step(handle) != SQLITE_DONE) fail(std::string("sqlite: ") + sqlite3_errmsg(db));
  sqlite3_reset(handle);
  sqlite3_clear_bindings(handle);
}

}  // namespace orbiloge::bench

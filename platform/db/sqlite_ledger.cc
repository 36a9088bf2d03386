// The ledger in an SQLite file (platform/ledger.h). It lives beside the
// database, often on a network share: the rollback journal is kept (never
// WAL, whose shared memory does not work across machines), and every write
// takes the write lock at its start (BEGIN IMMEDIATE), so that two writers
// wait for each other through the busy wait instead of one failing at once.
#include "platform/db/sqlite_ledger.h"

#include "platform/db/ledger_sql.h"
#include "platform/db/sqlite_journal.h"

#include <sqlite3.h>

#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/db/db_engine.h"
#include "platform/text.h"

namespace orbiloge::db {
namespace {

// The ledger's format. A later one adds tables (every table is made "IF
// NOT EXISTS", so that making the structure of a later format over an
// earlier ledger keeps its rows) and raises the number; a ledger of a later
// format than this program's means what this program cannot know, and is
// set aside.
//   1: `about` and `stored_groups`;
//   2: `notes`, what was said of each order;
//   3: the journal (sqlite_journal.h): passes, windows, rows written,
//      problems, staff lines.
constexpr int64_t kFormat = 3;

// The structure, made in one transaction: `about` holds one value per name
// (the format, the database's identity, the last pass), `stored_groups` one
// row per group.
constexpr const char* kStructure[] = {
    "CREATE TABLE IF NOT EXISTS about (name TEXT PRIMARY KEY NOT NULL, value)",
    "CREATE TABLE IF NOT EXISTS stored_groups ("
    "order_number INTEGER NOT NULL, group_index INTEGER NOT NULL, performance TEXT NOT NULL, "
    "show_id INTEGER NOT NULL, key_text TEXT NOT NULL, seats INTEGER NOT NULL, "
    "amount INTEGER NOT NULL, recorded_at INTEGER NOT NULL, state INTEGER NOT NULL, "
    "PRIMARY KEY (order_number, group_index)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS notes ("
    "order_number INTEGER NOT NULL, topic TEXT NOT NULL, value TEXT NOT NULL, "
    "PRIMARY KEY (order_number, topic)) WITHOUT ROWID",
};

constexpr char kSelectGroups[] =
    "SELECT order_number, group_index, performance, show_id, key_text, seats, amount, "
    "recorded_at, state FROM stored_groups";

// The entries' columns, in the order of the primary key: no sort.
constexpr char kSelectEntries[] =
    "SELECT order_number, group_index, show_id, key_text, recorded_at, state FROM stored_groups "
    "ORDER BY order_number, group_index";

// The names of the values of `about`.
constexpr char kFormatName[] = "format";
constexpr char kDatabaseName[] = "database";
constexpr char kPassStartedName[] = "pass_started";
constexpr char kPassEndedName[] = "pass_ended";
constexpr char kWaitName[] = "wait_ms";

using ledger_sql::aboutNumber;
using ledger_sql::aboutText;
using ledger_sql::bindNumber;
using ledger_sql::bindText;
using ledger_sql::check;
using ledger_sql::columnText;
using ledger_sql::Connection;
using ledger_sql::EngineFailure;
using ledger_sql::execute;
using ledger_sql::fail;
using ledger_sql::hasTable;
using ledger_sql::nextRow;
using ledger_sql::prepare;
using ledger_sql::putAboutNumber;
using ledger_sql::putAboutText;
using ledger_sql::run;
using ledger_sql::Statement;
using ledger_sql::storedNumber;

constexpr int64_t kInt32Low = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32High = std::numeric_limits<int32_t>::max();
constexpr int64_t kUint32High = std::numeric_limits<uint32_t>::max();
constexpr int64_t kInt64Low = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64High = std::numeric_limits<int64_t>::max();
constexpr int64_t kLastState = static_cast<int64_t>(LedgerState::kLost);

LedgerGroup readGroup(sqlite3_stmt* row) {
  LedgerGroup group;
  group.orderNumber = static_cast<uint32_t>(storedNumber(row, 0, 0, kUint32High));
  group.groupIndex = static_cast<uint32_t>(storedNumber(row, 1, 0, kUint32High));
  group.performance = columnText(row, 2);
  group.showId = static_cast<int32_t>(storedNumber(row, 3, kInt32Low, kInt32High));
  group.key = columnText(row, 4);
  group.seats = static_cast<int32_t>(storedNumber(row, 5, kInt32Low, kInt32High));
  group.amount = storedNumber(row, 6, kInt64Low, kInt64High);
  group.recordedAt = storedNumber(row, 7, kInt64Low, kInt64High);
  group.state = static_cast<LedgerState>(storedNumber(row, 8, 0, kLastState));
  return group;
}

// A row of kSelectEntries. The key text is hashed where the engine holds it,
// never copied.
LedgerEntry readEntry(sqlite3_stmt* row) {
  LedgerEntry entry;
  entry.orderNumber = static_cast<uint32_t>(storedNumber(row, 0, 0, kUint32High));
  entry.groupIndex = static_cast<uint32_t>(storedNumber(row, 1, 0, kUint32High));
  entry.showId = static_cast<int32_t>(storedNumber(row, 2, kInt32Low, kInt32High));
  const unsigned char* key = sqlite3_column_text(row, 3);
  const int size = sqlite3_column_bytes(row, 3);
  entry.keyHash = ledgerKeyHash(
      key ? std::string_view(reinterpret_cast<const char*>(key), static_cast<size_t>(size))
          : std::string_view());
  entry.recordedAt = storedNumber(row, 4, kInt64Low, kInt64High);
  entry.state = static_cast<LedgerState>(storedNumber(row, 5, 0, kLastState));
  return entry;
}

// Codes that say what the file holds, not that it could not be reached: a
// file that is no database, a damaged one, and a query its tables cannot
// answer.
bool saysNoLedger(int code) {
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR;
}

// The format of a file holding the ledger's tables, 0 when it says none.
int64_t storedFormat(sqlite3* handle) {
  Statement query = prepare(handle, "SELECT value FROM about WHERE name = ?1");
  bindText(handle, query.get(), 1, kFormatName);
  if (!nextRow(handle, query.get())) return 0;
  if (sqlite3_column_type(query.get(), 0) != SQLITE_INTEGER) return 0;
  return sqlite3_column_int64(query.get(), 0);
}

// Reads what the file holds. Throws EngineFailure when it cannot be read
// for another reason than what it holds (busy, input/output).
LedgerContents contentsOf(sqlite3* handle) {
  try {
    std::set<std::string> tables;
    bool anything = false;
    Statement objects = prepare(handle, "SELECT type, name FROM sqlite_master");
    while (nextRow(handle, objects.get())) {
      anything = true;
      if (columnText(objects.get(), 0) == "table") tables.insert(columnText(objects.get(), 1));
    }
    if (!anything) return LedgerContents::kEmpty;
    if (tables.count("about") == 0 || tables.count("stored_groups") == 0)
      return LedgerContents::kNoLedger;
    const int64_t stored = storedFormat(handle);
    if (stored > kFormat) return LedgerContents::kLaterLedger;
    if (stored < 1) return LedgerContents::kNoLedger;
    // The groups' columns as this program reads them.
    prepare(handle, std::string(kSelectGroups) + " LIMIT 0");
    return LedgerContents::kLedger;
  } catch (const EngineFailure& failure) {
    if (saysNoLedger(failure.code)) return LedgerContents::kNoLedger;
    throw;
  }
}

// Runs `work` in one write transaction, rolled back on any failure.
template <typename Work>
void inWriteTransaction(sqlite3* handle, Work work) {
  execute(handle, "BEGIN IMMEDIATE");
  try {
    work();
    execute(handle, "COMMIT");
  } catch (...) {
    // The engine may have rolled back already (a full disk); the failure
    // thrown holds the message of what failed first.
    if (!sqlite3_get_autocommit(handle))
      sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Makes the structure of this program's format in an empty file, or adds
// to a ledger of an earlier format the tables it lacks, leaving its rows and
// a later format another process set meanwhile as they are.
void makeStructure(sqlite3* handle) {
  inWriteTransaction(handle, [handle] {
    for (const char* sql : kStructure) execute(handle, sql);
    for (int t = 0; t < journal_sql::kTableCount; ++t) execute(handle, journal_sql::kTables[t]);
    Statement insert = prepare(handle, "INSERT OR IGNORE INTO about (name, value) VALUES (?1, ?2)");
    bindText(handle, insert.get(), 1, kFormatName);
    bindNumber(handle, insert.get(), 2, kFormat);
    run(handle, insert.get());
    Statement raise = prepare(handle, "UPDATE about SET value = ?2 WHERE name = ?1 AND value < ?2");
    bindText(handle, raise.get(), 1, kFormatName);
    bindNumber(handle, raise.get(), 2, kFormat);
    run(handle, raise.get());
  });
}

class SqliteLedger : public Ledger {
 public:
  using Ledger::store;
  // `empty`: a read-only ledger on an empty file, which holds nothing yet.
  SqliteLedger(std::unique_ptr<Connection> connection, bool empty)
      : connection_(std::move(connection)), empty_(empty) {}

  std::vector<LedgerGroup> groups() override {
    return guarded([&] {
      return readGroups(std::string(kSelectGroups) + " ORDER BY order_number, group_index",
                        std::nullopt);
    });
  }

  std::vector<LedgerEntry> entries() override {
    return guarded([&] {
      std::vector<LedgerEntry> entries;
      if (empty_) return entries;
      Statement query = prepare(handle(), kSelectEntries);
      while (nextRow(handle(), query.get())) entries.push_back(readEntry(query.get()));
      return entries;
    });
  }

  std::vector<LedgerGroup> groupsOf(uint32_t orderNumber) override {
    return guarded([&] {
      return readGroups(
          std::string(kSelectGroups) + " WHERE order_number = ?1 ORDER BY group_index",
          orderNumber);
    });
  }

  std::optional<std::string> databaseIdentity() override {
    return guarded([&]() -> std::optional<std::string> {
      if (empty_) return std::nullopt;
      return aboutText(handle(), kDatabaseName);
    });
  }

  void setDatabaseIdentity(const std::string& identity) override {
    guarded([&] {
      inWriteTransaction(handle(), [&] { putAboutText(handle(), kDatabaseName, identity); });
    });
  }

  LedgerPass lastPass() override {
    return guarded([&] {
      LedgerPass pass;
      if (empty_) return pass;
      pass.started = aboutNumber(handle(), kPassStartedName).value_or(0);
      pass.ended = aboutNumber(handle(), kPassEndedName).value_or(0);
      pass.waitMs = aboutNumber(handle(), kWaitName).value_or(0);
      return pass;
    });
  }

  void recordPass(const LedgerPass& pass) override {
    guarded([&] {
      inWriteTransaction(handle(), [&] {
        putAboutNumber(handle(), kPassStartedName, pass.started);
        putAboutNumber(handle(), kPassEndedName, pass.ended);
        putAboutNumber(handle(), kWaitName, pass.waitMs);
        journal_sql::writePass(handle(), pass);
      });
    });
  }

  LedgerJournal journal(int64_t since) override {
    return guarded([&] {
      if (empty_) return LedgerJournal{};
      LedgerJournal journal = journal_sql::readJournal(handle(), since);
      // A ledger of an earlier format knows its last pass's times only.
      if (journal.lastPass.started == 0) journal.lastPass = lastPass();
      return journal;
    });
  }

  void store(const LedgerChanges& changes) override {
    guarded([&] {
      inWriteTransaction(handle(), [&] {
        storeGroups(changes.groups);
        storeNotes(changes.notes);
        journal_sql::writeChanges(handle(), changes);
      });
    });
  }

  std::vector<LedgerNote> notes() override {
    return guarded([&] {
      std::vector<LedgerNote> notes;
      if (empty_ || !hasTable(handle(), "notes")) return notes;
      Statement query = prepare(
          handle(), "SELECT order_number, topic, value FROM notes ORDER BY order_number, topic");
      while (nextRow(handle(), query.get())) {
        notes.push_back({static_cast<uint32_t>(storedNumber(query.get(), 0, 0, 4294967295)),
                         columnText(query.get(), 1), columnText(query.get(), 2)});
      }
      return notes;
    });
  }

  int markForRewrite(std::optional<uint32_t> orderNumber) override {
    return guarded([&] {
      int changed = 0;
      inWriteTransaction(handle(), [&] {
        Statement update = prepare(handle(),
                                   "UPDATE stored_groups SET state = ?1 WHERE state = ?2 AND "
                                   "(?3 IS NULL OR order_number = ?3)");
        bindNumber(handle(), update.get(), 1, static_cast<int>(LedgerState::kToRewrite));
        bindNumber(handle(), update.get(), 2, static_cast<int>(LedgerState::kRemoved));
        if (orderNumber) bindNumber(handle(), update.get(), 3, *orderNumber);
        run(handle(), update.get());
        changed = sqlite3_changes(handle());
      });
      return changed;
    });
  }

 private:
  sqlite3* handle() const { return connection_->handle; }

  // Runs `work`, its engine failures made LedgerError.
  template <typename Work>
  auto guarded(Work work) -> decltype(work()) {
    try {
      return work();
    } catch (const EngineFailure& failure) {
      throw LedgerError(failure.message);
    }
  }

  std::vector<LedgerGroup> readGroups(const std::string& sql, std::optional<uint32_t> order) {
    std::vector<LedgerGroup> groups;
    if (empty_) return groups;
    Statement query = prepare(handle(), sql);
    if (order) bindNumber(handle(), query.get(), 1, *order);
    while (nextRow(handle(), query.get())) groups.push_back(readGroup(query.get()));
    return groups;
  }

  void storeNotes(const std::vector<LedgerNote>& notes) {
    if (notes.empty()) return;
    Statement insert = prepare(
        handle(), "INSERT OR REPLACE INTO notes (order_number, topic, value) VALUES (?1, ?2, ?3)");
    sqlite3_stmt* s = insert.get();
    for (const LedgerNote& note : notes) {
      sqlite3_reset(s);
      bindNumber(handle(), s, 1, note.orderNumber);
      bindText(handle(), s, 2, note.topic);
      bindText(handle(), s, 3, note.value);
      run(handle(), s);
    }
  }

  void storeGroups(const std::vector<LedgerGroup>& groups) {
    Statement insert = prepare(handle(),
                               "INSERT OR REPLACE INTO stored_groups (order_number, group_index, "
                               "performance, show_id, key_text, seats, amount, recorded_at, state) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    sqlite3_stmt* s = insert.get();
    for (const LedgerGroup& group : groups) {
      sqlite3_reset(s);
      bindNumber(handle(), s, 1, group.orderNumber);
      bindNumber(handle(), s, 2, group.groupIndex);
      bindText(handle(), s, 3, group.performance);
      bindNumber(handle(), s, 4, group.showId);
      bindText(handle(), s, 5, group.key);
      bindNumber(handle(), s, 6, group.seats);
      bindNumber(handle(), s, 7, group.amount);
      bindNumber(handle(), s, 8, group.recordedAt);
      bindNumber(handle(), s, 9, static_cast<int>(group.state));
      run(handle(), s);
    }
  }

  std::unique_ptr<Connection> connection_;
  const bool empty_;
};

}  // namespace

SqliteLedgerOpening openSqliteLedger(const std::string& path, bool readOnly, int busyTimeoutMs) {
  SqliteLedgerOpening attempt;
  // Closed before returning unless the ledger keeps it: Windows renames a
  // file only when nobody has it open.
  auto connection = std::make_unique<Connection>();
  // Never a URI, never a new file; no SQLITE_OPEN_NOFOLLOW, which would
  // refuse a database folder reached through a link (openLedger refuses a
  // link in the file's place itself).
  const int flags = SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  try {
    if (sqlite3_open_v2(plainFileName(path).c_str(), &connection->handle, flags, nullptr) !=
        SQLITE_OK) {
      fail(connection->handle);
    }
    sqlite3* handle = connection->handle;
    check(handle, sqlite3_busy_timeout(handle, busyTimeoutMs));
    // The engine opens for reading only, without a word, a file it may not
    // write.
    if (!readOnly && sqlite3_db_readonly(handle, "main") == 1) {
      throw EngineFailure{SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY)};
    }
    attempt.contents = contentsOf(handle);
    // An empty file is started; a ledger of an earlier format gets the
    // tables of this one.
    if (!readOnly &&
        (attempt.contents == LedgerContents::kEmpty ||
         (attempt.contents == LedgerContents::kLedger && storedFormat(handle) < kFormat))) {
      makeStructure(handle);
      attempt.contents = contentsOf(handle);
    }
  } catch (const EngineFailure& failure) {
    attempt.problem = failure.message;
    return attempt;
  }
  if (attempt.contents == LedgerContents::kNoLedger) attempt.problem = kUnreadableLedger;
  if (attempt.contents == LedgerContents::kLaterLedger) attempt.problem = kLaterLedgerFormat;
  if (attempt.problem.empty()) {
    attempt.ledger = std::make_unique<SqliteLedger>(std::move(connection),
                                                    attempt.contents == LedgerContents::kEmpty);
  }
  return attempt;
}

}  // namespace orbiloge::db

/*
 * Keeps the ledger's journal in its SQLite tables, built on the ledger_sql helpers. writePass
 * stores one pass and replaces the `windows` table with that pass's windows. It also updates the
 * shop and database failing entries in `about`, then drops passes, written rows and problems older
 * than kJournalSeconds before the pass's start. writeChanges replaces or deletes staff lines,
 * replaces problems, appends written rows and sets the summary day. readJournal gathers all of
 * these back, and returns an empty journal for a file without a `passes` table.
 */
#include "platform/db/sqlite_journal.h"

#include <limits>
#include <string>

#include "platform/db/ledger_sql.h"

namespace orbiloge::db::journal_sql {

using ledger_sql::aboutNumber;
using ledger_sql::aboutText;
using ledger_sql::bindNumber;
using ledger_sql::bindText;
using ledger_sql::columnText;
using ledger_sql::execute;
using ledger_sql::hasTable;
using ledger_sql::nextRow;
using ledger_sql::prepare;
using ledger_sql::putAboutNumber;
using ledger_sql::putAboutText;
using ledger_sql::run;
using ledger_sql::Statement;
using ledger_sql::storedNumber;

// `passes` one row per pass, `windows` the last pass's, `written` one row
// per row written, `problems` one per order and red line, `staff_items` one
// per order and topic of its notes.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS passes (started INTEGER PRIMARY KEY, ended INTEGER NOT NULL, "
    "wait_ms INTEGER NOT NULL, shop_failure TEXT NOT NULL, database_failure TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS windows (position INTEGER PRIMARY KEY, start TEXT NOT NULL, "
    "answered INTEGER NOT NULL, orders INTEGER NOT NULL, written INTEGER NOT NULL, "
    "failure TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS written (written_at INTEGER NOT NULL, "
    "order_number INTEGER NOT NULL, group_index INTEGER NOT NULL, performance TEXT NOT NULL, "
    "show_id INTEGER NOT NULL, seats INTEGER NOT NULL, amount INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS problems (order_number INTEGER NOT NULL, text TEXT NOT NULL, "
    "first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, passes INTEGER NOT NULL, "
    "said_day INTEGER NOT NULL, PRIMARY KEY (order_number, text)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS staff_items (order_number INTEGER NOT NULL, "
    "topic TEXT NOT NULL, line TEXT NOT NULL, performance TEXT NOT NULL, "
    "said_at INTEGER NOT NULL, PRIMARY KEY (order_number, topic)) WITHOUT ROWID",
};
// Derived from the array itself, so a statement added to kTables is also run by the loop that
// makes the structure.
const int kTableCount = static_cast<int>(sizeof(kTables) / sizeof(kTables[0]));

namespace {

// Ranges handed to storedNumber, one per kind of field filled, so a stored value is read against
// the bounds of the type it is cast to.
constexpr int64_t kInt64Low = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64High = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt32Low = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32High = std::numeric_limits<int32_t>::max();
constexpr int64_t kUint32High = std::numeric_limits<uint32_t>::max();

// The name in `about` of the summary day; readJournal reads its absence as day 0.
constexpr char kSummaryDayName[] = "summary_day";

// The names in `about` of since when, and why, the shop or the database
// has been failing.
struct FailingNames {
  const char* since;
  const char* failure;
};
constexpr FailingNames kShopFailing{"shop_failing_since", "shop_failure"};
constexpr FailingNames kDatabaseFailing{"database_failing_since", "database_failure"};

// number32 and orderNumber cast only after storedNumber was given the target type's bounds; the
// cast is correct only while those bounds match the field's type.
int64_t number(sqlite3_stmt* row, int column) {
  return storedNumber(row, column, kInt64Low, kInt64High);
}
int32_t number32(sqlite3_stmt* row, int column) {
  return static_cast<int32_t>(storedNumber(row, column, kInt32Low, kInt32High));
}
uint32_t orderNumber(sqlite3_stmt* row, int column) {
  return static_cast<uint32_t>(storedNumber(row, column, 0, kUint32High));
}

// A DELETE matching no row changes nothing, so removing a name that was never set is harmless.
void deleteAbout(sqlite3* handle, const char* name) {
  Statement remove = prepare(handle, "DELETE FROM about WHERE name = ?1");
  bindText(handle, remove.get(), 1, name);
  run(handle, remove.get());
}

// A failure keeps the time of the first pass of its run of failing passes.
void writeFailing(sqlite3* handle, const FailingNames& names, int64_t started,
                  const std::string& failure) {
  // An empty failure means that side worked in this pass: both names go, so the next failure
  // starts a new run. Example: passes at 100 and 160 fail and 220 succeeds; since stays 100 at 160
  // and is removed at 220.
  if (failure.empty()) {
    deleteAbout(handle, names.since);
    deleteAbout(handle, names.failure);
    return;
  }
  // since is written only when absent, while the text is overwritten each failing pass, so `about`
  // holds the first time and the latest message.
  if (!aboutNumber(handle, names.since)) putAboutNumber(handle, names.since, started);
  putAboutText(handle, names.failure, failure);
}

// since 0 stands for not failing, and only then is the failure text skipped, leaving it empty.
LedgerFailing readFailing(sqlite3* handle, const FailingNames& names) {
  LedgerFailing failing;
  failing.since = aboutNumber(handle, names.since).value_or(0);
  if (failing.since != 0) failing.failure = aboutText(handle, names.failure).value_or("");
  return failing;
}

// Runs `sql` with the time `at` bound as ?1.
void runAt(sqlite3* handle, const char* sql, int64_t at) {
  Statement statement = prepare(handle, sql);
  bindNumber(handle, statement.get(), 1, at);
  run(handle, statement.get());
}

// The table holds only the last pass's windows: all rows go, then each window is written with its
// index as position, which readWindows orders by.
void writeWindows(sqlite3* handle, const std::vector<LedgerWindow>& windows) {
  execute(handle, "DELETE FROM windows");
  Statement insert = prepare(handle,
                             "INSERT INTO windows (position, start, answered, orders, written, "
                             "failure) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  sqlite3_stmt* s = insert.get();
  for (size_t w = 0; w < windows.size(); ++w) {
    // The one prepared statement is reset before each row so it can be bound and stepped again.
    sqlite3_reset(s);
    bindNumber(handle, s, 1, static_cast<int64_t>(w));
    bindText(handle, s, 2, windows[w].start);
    // Stored as 1 or 0; readWindows takes any nonzero value as answered.
    bindNumber(handle, s, 3, windows[w].answered ? 1 : 0);
    bindNumber(handle, s, 4, windows[w].orders);
    bindNumber(handle, s, 5, windows[w].written);
    bindText(handle, s, 6, windows[w].failure);
    run(handle, s);
  }
}

std::vector<LedgerWindow> readWindows(sqlite3* handle) {
  std::vector<LedgerWindow> windows;
  Statement query = prepare(
      handle, "SELECT start, answered, orders, written, failure FROM windows ORDER BY position");
  while (nextRow(handle, query.get())) {
    sqlite3_stmt* row = query.get();
    // The braces fill LedgerWindow in its field order: start, answered, orders, written, failure.
    windows.push_back({columnText(row, 0), number(row, 1) != 0, number32(row, 2), number32(row, 3),
                       columnText(row, 4)});
  }
  return windows;
}

// Passes that started at or after `since`, oldest first.
std::vector<LedgerPass> readPasses(sqlite3* handle, int64_t since) {
  std::vector<LedgerPass> passes;
  Statement query = prepare(handle,
                            "SELECT started, ended, wait_ms, shop_failure, database_failure FROM "
                            "passes WHERE started >= ?1 ORDER BY started");
  bindNumber(handle, query.get(), 1, since);
  while (nextRow(handle, query.get())) {
    sqlite3_stmt* row = query.get();
    LedgerPass pass;
    pass.started = number(row, 0);
    pass.ended = number(row, 1);
    pass.waitMs = number(row, 2);
    pass.shopFailure = columnText(row, 3);
    pass.databaseFailure = columnText(row, 4);
    passes.push_back(std::move(pass));
  }
  return passes;
}

// The last pass recorded, whenever it started; started 0 for none.
LedgerPass readLastPass(sqlite3* handle) {
  Statement query = prepare(handle, "SELECT max(started) FROM passes");
  // max() over an empty table still yields one row, holding NULL, which is why the column type is
  // checked.
  if (!nextRow(handle, query.get()) || sqlite3_column_type(query.get(), 0) == SQLITE_NULL) {
    return {};
  }
  // started is the primary key, so reading from the newest start returns exactly that pass first.
  std::vector<LedgerPass> last = readPasses(handle, number(query.get(), 0));
  if (last.empty()) return {};
  // The windows table is replaced on every writePass, so the windows attached are always those of
  // the pass last written.
  last.front().windows = readWindows(handle);
  return last.front();
}

std::vector<LedgerWrite> readWritten(sqlite3* handle, int64_t since) {
  std::vector<LedgerWrite> written;
  Statement query = prepare(handle,
                            "SELECT written_at, order_number, group_index, performance, show_id, "
                            "seats, amount FROM written WHERE written_at >= ?1 "
                            "ORDER BY written_at, order_number, group_index");
  bindNumber(handle, query.get(), 1, since);
  while (nextRow(handle, query.get())) {
    sqlite3_stmt* row = query.get();
    // group_index is read with the same 0 to uint32 range as order numbers.
    written.push_back({number(row, 0), orderNumber(row, 1), orderNumber(row, 2), columnText(row, 3),
                       number32(row, 4), number32(row, 5), number(row, 6)});
  }
  return written;
}

// Unlike passes and written rows, every stored problem is returned; writePass prunes them by
// last_seen instead.
std::vector<LedgerProblem> readProblems(sqlite3* handle) {
  std::vector<LedgerProblem> problems;
  Statement query = prepare(handle,
                            "SELECT order_number, text, first_seen, last_seen, passes, said_day "
                            "FROM problems ORDER BY order_number, text");
  while (nextRow(handle, query.get())) {
    sqlite3_stmt* row = query.get();
    problems.push_back({orderNumber(row, 0), columnText(row, 1), number(row, 2), number(row, 3),
                        number32(row, 4), number32(row, 5)});
  }
  return problems;
}

std::vector<LedgerStaffItem> readStaffItems(sqlite3* handle) {
  std::vector<LedgerStaffItem> items;
  Statement query = prepare(handle,
                            "SELECT order_number, topic, line, performance, said_at FROM "
                            "staff_items ORDER BY order_number, topic");
  while (nextRow(handle, query.get())) {
    sqlite3_stmt* row = query.get();
    items.push_back({orderNumber(row, 0), columnText(row, 1), columnText(row, 2),
                     columnText(row, 3), number(row, 4)});
  }
  return items;
}

// An empty staff line deletes the (order, topic) row; any other line replaces it.
void writeStaffItems(sqlite3* handle, const std::vector<LedgerNote>& notes) {
  if (notes.empty()) return;
  Statement put = prepare(handle,
                          "INSERT OR REPLACE INTO staff_items (order_number, topic, line, "
                          "performance, said_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  Statement remove =
      prepare(handle, "DELETE FROM staff_items WHERE order_number = ?1 AND topic = ?2");
  for (const LedgerNote& note : notes) {
    // The delete statement has only ?1 and ?2, so its notes bind just order and topic.
    sqlite3_stmt* s = note.staffLine.empty() ? remove.get() : put.get();
    sqlite3_reset(s);
    bindNumber(handle, s, 1, note.orderNumber);
    bindText(handle, s, 2, note.topic);
    if (!note.staffLine.empty()) {
      bindText(handle, s, 3, note.staffLine);
      bindText(handle, s, 4, note.performance);
      bindNumber(handle, s, 5, note.saidAt);
    }
    run(handle, s);
  }
}

// INSERT OR REPLACE on the key (order_number, text) makes a problem seen again overwrite its row
// with the new counts and times.
void writeProblems(sqlite3* handle, const std::vector<LedgerProblem>& problems) {
  if (problems.empty()) return;
  Statement put = prepare(handle,
                          "INSERT OR REPLACE INTO problems (order_number, text, first_seen, "
                          "last_seen, passes, said_day) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  sqlite3_stmt* s = put.get();
  for (const LedgerProblem& problem : problems) {
    sqlite3_reset(s);
    bindNumber(handle, s, 1, problem.orderNumber);
    bindText(handle, s, 2, problem.text);
    bindNumber(handle, s, 3, problem.firstSeen);
    bindNumber(handle, s, 4, problem.lastSeen);
    bindNumber(handle, s, 5, problem.passes);
    bindNumber(handle, s, 6, problem.saidDay);
    run(handle, s);
  }
}

// A plain INSERT into a table without a key: each call appends, and the same write stored twice
// shows up twice.
void writeWritten(sqlite3* handle, const std::vector<LedgerWrite>& written) {
  if (written.empty()) return;
  Statement put = prepare(handle,
                          "INSERT INTO written (written_at, order_number, group_index, "
                          "performance, show_id, seats, amount) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                          "?7)");
  sqlite3_stmt* s = put.get();
  for (const LedgerWrite& write : written) {
    sqlite3_reset(s);
    bindNumber(handle, s, 1, write.writtenAt);
    bindNumber(handle, s, 2, write.orderNumber);
    bindNumber(handle, s, 3, write.groupIndex);
    bindText(handle, s, 4, write.performance);
    bindNumber(handle, s, 5, write.showId);
    bindNumber(handle, s, 6, write.seats);
    bindNumber(handle, s, 7, write.amount);
    run(handle, s);
  }
}

}  // namespace

// The pass is keyed by its start time, so recording the same start again replaces that row.
void writePass(sqlite3* handle, const LedgerPass& pass) {
  Statement insert = prepare(handle,
                             "INSERT OR REPLACE INTO passes (started, ended, wait_ms, "
                             "shop_failure, database_failure) VALUES (?1, ?2, ?3, ?4, ?5)");
  bindNumber(handle, insert.get(), 1, pass.started);
  bindNumber(handle, insert.get(), 2, pass.ended);
  bindNumber(handle, insert.get(), 3, pass.waitMs);
  bindText(handle, insert.get(), 4, pass.shopFailure);
  bindText(handle, insert.get(), 5, pass.databaseFailure);
  run(handle, insert.get());
  // The windows are written after the pass row, in the same transaction the caller opened.
  writeWindows(handle, pass.windows);
  writeFailing(handle, kShopFailing, pass.started, pass.shopFailure);
  writeFailing(handle, kDatabaseFailing, pass.started, pass.databaseFailure);
  // Pruning counts from the pass's own start, not the clock. Example: were kJournalSeconds 100 and
  // the pass started at 1000, rows before 900 go and a row at exactly 900 stays.
  const int64_t cutoff = pass.started - kJournalSeconds;
  runAt(handle, "DELETE FROM passes WHERE started < ?1", cutoff);
  runAt(handle, "DELETE FROM written WHERE written_at < ?1", cutoff);
  // Problems go by last_seen, so one still being seen survives however old its first_seen is.
  runAt(handle, "DELETE FROM problems WHERE last_seen < ?1", cutoff);
}

// The summary day is written only when the changes carry one, leaving the stored day otherwise
// untouched.
void writeChanges(sqlite3* handle, const LedgerChanges& changes) {
  writeStaffItems(handle, changes.notes);
  writeProblems(handle, changes.problems);
  writeWritten(handle, changes.written);
  if (changes.summaryDay) putAboutNumber(handle, kSummaryDayName, *changes.summaryDay);
}

LedgerJournal readJournal(sqlite3* handle, int64_t since) {
  LedgerJournal journal;
  // An earlier format without the journal tables yields the default journal.
  if (!hasTable(handle, "passes")) return journal;
  journal.passes = readPasses(handle, since);
  // lastPass ignores `since`, so it may be a pass older than any in `passes`; its started is 0
  // when no pass is stored.
  journal.lastPass = readLastPass(handle);
  journal.shop = readFailing(handle, kShopFailing);
  journal.database = readFailing(handle, kDatabaseFailing);
  journal.written = readWritten(handle, since);
  journal.problems = readProblems(handle);
  journal.staffItems = readStaffItems(handle);
  // Narrowed to int32 without a range check; an absent day reads as 0.
  journal.summaryDay = static_cast<int32_t>(aboutNumber(handle, kSummaryDayName).value_or(0));
  return journal;
}

}  // namespace orbiloge::db::journal_sql

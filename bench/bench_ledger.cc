/*
 * Wraps the program's ledger so a benchmark phase can time it and count its writes, and builds a
 * filled ledger outside any timing. openBenchLedger gives the keeper an opener that times each
 * opening and wraps every ledger it opens in a CountingLedger. That wrapper shares one LedgerUse
 * with the BenchLedger, so addLedgerResults can read the totals after closeBenchLedger. fillLedger
 * reads the reserve rows of a box-office database with plain SQLite, keeps those whose key is in
 * the program's format, stores them as present groups in one store call, then reopens the file to
 * count them.
 */
#include "bench/bench_ledger.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "bench/common.h"
#include "bench/phase_context.h"
#include "bench/sqlite_file.h"
#include "driver/settings.h"
#include "import/presence.h"
#include "platform/env.h"
#include "platform/ledger.h"
#include "platform/text.h"

namespace orbiloge::bench {
namespace {

namespace fs = std::filesystem;

// Adds the wall time of its life to `use`.
struct TimedCall {
  // Declared as a const local before the forwarded call, it measures the whole inner call; its
  // destructor also runs when that call throws, so failed calls are timed too.
  explicit TimedCall(LedgerUse& use) : use(use) {}
  ~TimedCall() { use.seconds += secondsSince(start); }
  LedgerUse& use;
  const Clock::time_point start = Clock::now();
};

// The program's ledger, every call timed, every write counted, and passed
// on.
class CountingLedger : public Ledger {
 public:
  using Ledger::store;
  CountingLedger(std::unique_ptr<Ledger> ledger, std::shared_ptr<LedgerUse> use)
      : ledger_(std::move(ledger)), use_(std::move(use)) {}
  std::vector<LedgerGroup> groups() override {
    const TimedCall timed(*use_);
    return ledger_->groups();
  }
  std::vector<LedgerEntry> entries() override {
    const TimedCall timed(*use_);
    return ledger_->entries();
  }
  std::vector<LedgerGroup> groupsOf(uint32_t orderNumber) override {
    const TimedCall timed(*use_);
    return ledger_->groupsOf(orderNumber);
  }
  std::optional<std::string> databaseIdentity() override {
    const TimedCall timed(*use_);
    return ledger_->databaseIdentity();
  }
  void setDatabaseIdentity(const std::string& identity) override {
    const TimedCall timed(*use_);
    // Only the identity and recorded passes count as other writes; the read calls add time but no
    // count.
    ++use_->others;
    ledger_->setDatabaseIdentity(identity);
  }
  LedgerPass lastPass() override {
    const TimedCall timed(*use_);
    return ledger_->lastPass();
  }
  void recordPass(const LedgerPass& pass) override {
    const TimedCall timed(*use_);
    ++use_->others;
    ledger_->recordPass(pass);
  }
  LedgerJournal journal(int64_t since) override {
    const TimedCall timed(*use_);
    return ledger_->journal(since);
  }
  void store(const LedgerChanges& changes) override {
    const TimedCall timed(*use_);
    // Counted before forwarding: one transaction per store call, plus the number of groups in the
    // changes.
    ++use_->transactions;
    use_->groups += changes.groups.size();
    ledger_->store(changes);
  }
  std::vector<LedgerNote> notes() override {
    const TimedCall timed(*use_);
    return ledger_->notes();
  }
  int markForRewrite(std::optional<uint32_t> orderNumber) override {
    const TimedCall timed(*use_);
    return ledger_->markForRewrite(orderNumber);
  }
  // Closing it is part of its cost: the connection is closed here.
  ~CountingLedger() override {
    // The timer is built first, so the reset below, which closes the inner connection, falls
    // inside its lifetime.
    const TimedCall timed(*use_);
    ledger_.reset();
  }

 private:
  std::unique_ptr<Ledger> ledger_;
  std::shared_ptr<LedgerUse> use_;
};

// The groups the ledger at `path` holds; -1 when it cannot be opened.
int64_t heldGroups(const std::string& path) {
  // Read-only and without creating, so a missing file gives -1 instead of a new, empty ledger.
  LedgerOptions options;
  options.create = false;
  options.readOnly = true;
  options.busyTimeoutMs = Settings{}.busyTimeoutMs;
  const LedgerOpening opening = openLedger(path, options);
  if (!opening.ledger) return -1;
  try {
    return static_cast<int64_t>(opening.ledger->groups().size());
  } catch (const LedgerError&) {
    return -1;
  }
}

// Whether `key` is in the program's format for the order and group it reads
// as: "order [e-mail]" or "order#group [e-mail]".
bool isProgramKey(const std::string& key, const StoredKey& read) {
  if (read.fault != RowFault::kNone || read.orderNumber == 0) return false;
  // With an empty e-mail the program's key ends in its closing bracket; dropping it leaves the
  // lead up to the opening one, which the stored key must start with and go past.
  std::string lead = externalCreationKey(read.orderNumber, read.groupIndex, "");
  lead.pop_back();  // the closing bracket
  return key.size() > lead.size() && key.compare(0, lead.size(), lead) == 0 && key.back() == ']';
}

// "#MM/DD/YYYY hh:mm:00#" for a show's stored date "YYYY-MM-DD hh:mm:ss".
std::string performanceOf(const std::string& stored) {
  // Too short to hold a date and minutes, including the empty text of a row whose show the join
  // did not find; returned unchanged.
  if (stored.size() < 16) return stored;
  // For "2025-10-12 20:30:00": month from offset 5, day from 8, year from 0, "20:30" from 11,
  // giving "#10/12/2025 20:30:00#"; the seconds are always written as 00.
  return format("#%.2s/%.2s/%.4s %.5s:00#", stored.c_str() + 5, stored.c_str() + 8, stored.c_str(),
                stored.c_str() + 11);
}

}  // namespace

void openBenchLedger(BenchLedger* ledger, const DatabaseArgument& database) {
  // Captured by value in the opener, so the counts outlive this call and every ledger the keeper
  // opens adds to the same LedgerUse.
  const std::shared_ptr<LedgerUse> use = ledger->use;
  ledger->keeper.open = [use](const std::string& path, const LedgerOptions& options) {
    LedgerOpening opening;
    {
      // The block ends the timer before wrapping, so only the opening itself is timed, failed
      // openings included.
      const TimedCall timed(*use);
      opening = openLedger(path, options);
    }
    if (opening.ledger) {
      opening.ledger = std::make_unique<CountingLedger>(std::move(opening.ledger), use);
    }
    return opening;
  };
  openPassLedger(&ledger->keeper, database, Settings{});
}

void closeBenchLedger(BenchLedger* ledger, int64_t startedSeconds) {
  closePassLedger(&ledger->keeper, startedSeconds, 0);
}

void addLedgerResults(const BenchLedger& ledger, const DatabaseArgument& database,
                      Results* results) {
  (*results)["ledger_written"] = std::to_string(ledger.use->groups);
  (*results)["ledger_transactions"] = std::to_string(ledger.use->transactions);
  (*results)["ledger_other_writes"] = std::to_string(ledger.use->others);
  (*results)["ledger_seconds"] = fixed(ledger.use->seconds);
  (*results)["ledger_groups"] = std::to_string(heldGroups(database.ledgerFile));
}

std::string ledgerBeside(const std::string& databasePath) {
  return databaseAt(databasePath).ledgerFile;
}

void removeLedger(const std::string& databasePath) {
  fs::remove(ledgerBeside(databasePath));
  // The rollback journal SQLite leaves beside the file, named with the "-journal" suffix.
  fs::remove(ledgerBeside(databasePath) + "-journal");
}

uint64_t fillLedger(const std::string& databasePath, const std::string& ledgerPath,
                    const std::map<std::pair<uint32_t, uint32_t>, std::string>& performances) {
  fs::remove(ledgerPath);
  fs::remove(ledgerPath + "-journal");
  LedgerOptions options;
  options.busyTimeoutMs = Settings{}.busyTimeoutMs;
  LedgerOpening opening = openLedger(ledgerPath, options);
  if (!opening.ledger) fail("cannot make the ledger " + ledgerPath + ": " + opening.problem);
  std::vector<LedgerGroup> groups;
  sqlite3* db = openSqlite(databasePath, true);
  {
    Statement select(db,
                     "SELECT r.extranalcreated, r.showid, r.nprinted, r.payed, s.date FROM "
                     "reserve r LEFT JOIN show s ON s.showid = r.showid ORDER BY r.id");
    // One timestamp for every group stored by this fill.
    const int64_t now = env().unixSeconds();
    while (sqlite3_step(select.handle) == SQLITE_ROW) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select.handle, 0));
      // A null key, as a row typed in at the box office has, is read as an empty string.
      const std::string key = text ? text : "";
      const StoredKey read = readStoredKey(key);
      if (!isProgramKey(key, read)) continue;
      const char* date = reinterpret_cast<const char*>(sqlite3_column_text(select.handle, 4));
      const auto planned = performances.find({read.orderNumber, read.groupIndex});
      groups.push_back(
          {read.orderNumber, read.groupIndex,
           planned != performances.end() ? planned->second : performanceOf(date ? date : ""),
           sqlite3_column_int(select.handle, 1), key, sqlite3_column_int(select.handle, 2),
           static_cast<int64_t>(sqlite3_column_double(select.handle, 3) * 10000), now,
           LedgerState::kPresent});
    }
  }
  sqlite3_close(db);
  try {
    opening.ledger->store(groups);
  } catch (const LedgerError& error) {
    fail("cannot fill the ledger " + ledgerPath + ": " + error.what());
  }
  // Closing the ledger before the flush and the read-back lets them see the file as stored.
  opening.ledger.reset();
  flushToDisk(ledgerPath);
  const int64_t held = heldGroups(ledgerPath);
  // The read-back gives -1 when the ledger cannot be opened or its groups cannot be read.
  if (held < 0) fail("cannot read back the ledger " + ledgerPath);
  return static_cast<uint64_t>(held);
}

}  // namespace orbiloge::bench

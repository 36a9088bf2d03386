// Opens the ledger (platform/ledger.h) as a file: refuses what is no regular
// file in its place, makes a missing one, and sets aside one that holds no
// ledger this program can read; the SQLite file itself is sqlite_ledger.cc's.
#include <string>
#include <utility>

#include "platform/db/sqlite_ledger.h"
#include "platform/env.h"
#include "platform/ledger.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// Whether there is a regular file at `path` (not a link to one), setting
// *missing when there is nothing, or *problem when there is something else
// or the system cannot tell.
bool regularFileAt(const std::string& path, bool* missing, std::string* problem) {
  switch (env().entryKind(path, problem)) {
    case EntryKind::kRegular:
      return true;
    case EntryKind::kMissing:
      *missing = true;
      return false;
    case EntryKind::kOther:
      *problem = kNotRegularFile;
      return false;
    case EntryKind::kUnknown:
      return false;
  }
  return false;
}

// Makes an empty file at `path` for the engine to start a ledger in, or
// finds the one another process made meanwhile (appending, never
// truncating); the system's reason when it cannot. The engine would say
// only "unable to open database file", with, for a read-only folder, the
// reason of its second try: that no file is there.
std::string makeEmptyFile(const std::string& path) {
  std::string reason;
  return env().openForAppending(path, &reason) != nullptr ? std::string() : reason;
}

// Renames the file at `path` to `aside`, never over another file. Its
// rollback journal goes with it, as it belongs to it; left behind, the
// engine would drop it beside the new, empty file.
std::string setAside(const std::string& path, const std::string& aside) {
  Env& e = env();
  std::string reason;
  if (!e.renameToFreeName(path, aside, &reason)) return reason;
  std::string noJournal;
  (void)e.replaceFile(path + "-journal", aside + "-journal", &noJournal);
  return std::string();
}

}  // namespace

LedgerOpening openLedger(const std::string& path, const LedgerOptions& options) {
  LedgerOpening opening;
  try {
    bool missing = false;
    if (!regularFileAt(path, &missing, &opening.problem) && !missing) return opening;
    if (missing && (!options.create || options.readOnly)) {
      opening.missing = true;
      return opening;
    }
    if (missing) {
      opening.problem = makeEmptyFile(path);
      if (!opening.problem.empty()) return opening;
    }
    db::SqliteLedgerOpening attempt =
        db::openSqliteLedger(path, options.readOnly, options.busyTimeoutMs);
    const bool unreadable = attempt.contents == db::LedgerContents::kNoLedger ||
                            attempt.contents == db::LedgerContents::kLaterLedger;
    if (attempt.ledger != nullptr || !unreadable || options.readOnly) {
      opening.ledger = std::move(attempt.ledger);
      opening.problem = attempt.problem;
      return opening;
    }
    const std::string aside = path + ".illisible-" + options.setAsideStamp;
    opening.problem = setAside(path, aside);
    if (!opening.problem.empty()) return opening;
    opening.setAside = aside;
    opening.problem = makeEmptyFile(path);
    if (!opening.problem.empty()) return opening;
    attempt = db::openSqliteLedger(path, false, options.busyTimeoutMs);
    opening.ledger = std::move(attempt.ledger);
    opening.problem = attempt.problem;
  } catch (const std::exception& failure) {
    opening.ledger.reset();
    opening.problem = failure.what();
  }
  return opening;
}

std::string ledgerPathOf(const std::string& databaseFile) {
  return databaseFile + ".orbiloge-registre";
}

uint64_t ledgerKeyHash(std::string_view key) { return fnv1a64(key); }

LedgerEntry entryOf(const LedgerGroup& group) {
  return {group.orderNumber, group.groupIndex, group.showId,
          group.state,       group.recordedAt, ledgerKeyHash(group.key)};
}

}  // namespace orbiloge

// Opens the ledger (platform/ledger.h) as a file: refuses what is no regular
// file in its place, makes a missing one, and sets aside one that holds no
// ledger this program can read; the SQLite file itself is sqlite_ledger.cc's.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/db/sqlite_ledger.h"
#include "platform/env.h"
#include "platform/ledger.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

namespace fs = std::filesystem;

// `utf8` as a path of the file system (on Windows, the narrow form would be
// read in the ANSI code page).
fs::path fileSystemPath(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Whether there is a regular file at `path` (not a link to one), setting
// *missing when there is nothing, or *problem when there is something else
// or the system cannot tell.
bool regularFileAt(const std::string& path, bool* missing, std::string* problem) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(fileSystemPath(path), error);
  if (status.type() == fs::file_type::not_found) {
    *missing = true;
    return false;
  }
  if (error) {
    *problem = error.message();
    return false;
  }
  if (status.type() != fs::file_type::regular) {
    *problem = kNotRegularFile;
    return false;
  }
  return true;
}

// Makes an empty file at `path` for the engine to start a ledger in, or
// finds the one another process made meanwhile (appending, never
// truncating); the system's reason when it cannot. The engine would say
// only "unable to open database file", with, for a read-only folder, the
// reason of its second try: that no file is there.
std::string makeEmptyFile(const std::string& path) {
  errno = 0;
  const std::ofstream file(fileSystemPath(path), std::ios::binary | std::ios::app);
  if (file.is_open()) return std::string();
  return errno != 0 ? std::generic_category().message(errno) : "cannot be made";
}

// Renames the file at `path` to `aside`, never over another file. Its
// rollback journal goes with it, as it belongs to it; left behind, the
// engine would drop it beside the new, empty file.
std::string setAside(const std::string& path, const std::string& aside) {
  std::error_code error;
  if (fs::exists(fileSystemPath(aside), error)) {
    return std::make_error_code(std::errc::file_exists).message();
  }
  fs::rename(fileSystemPath(path), fileSystemPath(aside), error);
  if (error) return error.message();
  fs::rename(fileSystemPath(path + "-journal"), fileSystemPath(aside + "-journal"), error);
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

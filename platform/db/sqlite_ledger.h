// The ledger's SQLite file, for its opener (open_ledger.cc), which deals
// with the file itself: what is in its place, making it, setting it aside.
// Internal to the adapter.
#pragma once

#include <memory>
#include <string>

#include "platform/ledger.h"

namespace orbiloge::db {

// What a file opened as the ledger holds.
enum class LedgerContents {
  kLedger,       // a ledger of this program's format
  kEmpty,        // an empty SQLite file: a ledger not started yet
  kNoLedger,     // not SQLite, damaged, or SQLite without the ledger's tables
  kLaterLedger,  // a ledger of a later format than this program's
};

struct SqliteLedgerOpening {
  std::unique_ptr<Ledger> ledger;  // null when not opened
  // What the file holds; kLedger also when it could not be read.
  LedgerContents contents = LedgerContents::kLedger;
  std::string problem;  // why not opened: the engine's text, kUnreadableLedger, kLaterLedgerFormat
};

// Opens the existing file at `path` (a plain name, never a URI) as the
// ledger, and starts one in an empty file unless `readOnly` (read-only, an
// empty file reads as an empty ledger). A file that holds no ledger of this
// format is left closed, so that it can be renamed.
SqliteLedgerOpening openSqliteLedger(const std::string& path, bool readOnly, int busyTimeoutMs);

}  // namespace orbiloge::db

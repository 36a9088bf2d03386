// The ledger's journal in its SQLite file: the passes, the last pass's
// windows, the rows written, the problems and the staff lines, for the
// status report and the daily summary. Internal to the adapter
// (sqlite_ledger.cc); every function throws ledger_sql::EngineFailure.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "platform/ledger.h"

namespace orbiloge::db::journal_sql {

// The journal's tables, made "IF NOT EXISTS" with the ledger's structure.
extern const char* const kTables[];
extern const int kTableCount;

// Within the caller's write transaction.
void writePass(sqlite3* handle, const LedgerPass& pass);
void writeChanges(sqlite3* handle, const LedgerChanges& changes);

// What a ledger of an earlier format lacks reads as nothing.
LedgerJournal readJournal(sqlite3* handle, int64_t since);

}  // namespace orbiloge::db::journal_sql

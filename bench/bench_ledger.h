// The ledger ("le registre") in the measured phases: opened, read and closed
// around the import as the program's pass does it (driver/ledger_keeper.h),
// with what the program writes to it counted; and, outside any timing, a
// ledger filled as years of passes leave it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/phase_runner.h"
#include "driver/ledger_keeper.h"
#include "platform/database_argument.h"

namespace orbiloge::bench {

// What the program did with its ledger in one phase.
struct LedgerUse {
  uint64_t groups = 0;        // groups stored (Ledger::store), summed
  uint64_t transactions = 0;  // calls of Ledger::store: one per window that had changes
  uint64_t others = 0;        // the database's identity and the passes recorded
  // Wall time inside the ledger's own calls, its opening included: what the
  // ledger's file costs, apart from the rest of the phase.
  double seconds = 0;
};

// A pass's ledger as the program keeps it, every write counted and every
// call timed.
struct BenchLedger {
  LedgerKeeper keeper;
  std::shared_ptr<LedgerUse> use = std::make_shared<LedgerUse>();
};

// Opens and reads the ledger beside `database` as the program does before a
// pass (openPassLedger, default settings), creating it when missing.
void openBenchLedger(BenchLedger* ledger, const DatabaseArgument& database);

// Records the pass begun at `startedSeconds` and closes the ledger, as the
// program does after a pass (closePassLedger).
void closeBenchLedger(BenchLedger* ledger, int64_t startedSeconds);

// Adds to `results`, read after the timing: ledger_written (groups stored),
// ledger_transactions, ledger_other_writes, ledger_seconds, and
// ledger_groups, the groups the closed ledger holds (-1 when it cannot be
// opened).
void addLedgerResults(const BenchLedger& ledger, const DatabaseArgument& database,
                      Results* results);

// The ledger file beside the database at `databasePath`, as the program
// names it.
std::string ledgerBeside(const std::string& databasePath);

// Removes the ledger beside `databasePath` and its rollback journal.
void removeLedger(const std::string& databasePath);

// Makes the ledger at `ledgerPath` anew, holding a present group for every
// reserve row of `databasePath` whose key reads as the program's (one per
// order and group number), in one transaction: the ledger of a box office
// whose web reservations the program wrote for years. A group's
// performance is the one `performances` gives for its order and group
// number (the groups of the orders the benchmark's windows hold, as the
// program wrote them), else the date of the row's show. The database's
// identity is left unset, for the first pass to set. Gives the groups held.
uint64_t fillLedger(const std::string& databasePath, const std::string& ledgerPath,
                    const std::map<std::pair<uint32_t, uint32_t>, std::string>& performances);

}  // namespace orbiloge::bench

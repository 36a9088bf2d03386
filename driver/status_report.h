// "orbiloge --status <database>": what the program did and what waits for
// staff, read from the ledger alone, so that it can be asked each morning,
// while the program runs, and from another PC through the share.
#pragma once

#include "driver/command_line.h"
#include "driver/settings.h"
#include "platform/ledger.h"

namespace orbiloge {

// Opens the ledger of line.databasePath read-only with `open` (openLedger
// when empty): no lock of the database is taken or probed, no connection
// made, nothing written. Prints, in French:
//   - the last pass: when it started and ended, each window's outcome;
//   - whether a copy seems to be running: its last pass ended within twice
//     the wait it sleeps after each pass (both from the ledger);
//   - the rows written today and the 7 days before, a line each;
//   - what waits for staff (StaffWaiting): rows removed and not written
//     again, the staff lines still current, the open problems;
//   - since when the shop, or the database, has been failing, if it is.
// Gives the exit status: 0 when nothing waits for staff and nothing fails,
// 1 when something does, 2 when there is no readable ledger (said in red
// with where it was looked for).
int runStatusReport(const CommandLine& line, const Settings& settings, const LedgerOpener& open);

}  // namespace orbiloge

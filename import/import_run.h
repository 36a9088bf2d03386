// One import run: the paid orders of one window's answer turned into
// reservations, with one database connection for the run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "feed/order_document.h"
#include "import/ledger_view.h"
#include "import/presence.h"
#include "import/reservation_writer.h"
#include "import/show_pricing.h"
#include "platform/box_office_db.h"

namespace orbiloge {

// The most seats one reservation row may carry; far above any real order.
constexpr int32_t kMaxSeatsPerReservation = 100000;

// What one run needs of the program's settings, read once at start-up.
struct ImportOptions {
  // The connection's password and busy time-out; the run itself sets
  // readOnly for a dry run.
  DbOpenOptions db;
  // Store nothing: open the database read-only and print each row that would
  // be stored instead, counted as if stored.
  bool dryRun = false;
  // Print the trace lines and the warnings shown only in verbose mode.
  bool verbose = false;
  // How the run opens its connection; openBoxOfficeDb when empty.
  DbOpener open;
  // The presence check the run asks, not owned; when null, the pass's
  // IndexedPresence (PassMemory). A check that reads reserve at every
  // question finds the run's rows in the table, except those of a dry run.
  PresenceCheck* presence = nullptr;
  // The reserve rows named already as read in part (partlyReadLine), not
  // owned: each is named once while the set lives, the first time the pass's
  // IndexedPresence reads it. The program keeps one for its whole life;
  // when null, the run names them once for itself.
  std::set<PartlyReadRow>* namedPartlyRead = nullptr;
};

// What the runs of one polling pass share: the pass reads the stored keys
// once, on the first window that needs them, and each performance's show
// once, whatever the number of its windows and groups. A row that staff add,
// change or delete during a pass, and a show they add or change, are seen by
// the next pass, which starts from a new PassMemory.
struct PassMemory {
  // The stored keys, with the rows the pass's runs have stored since.
  IndexedPresence presence;
  // The show lookups of the pass, by performance key.
  std::map<PerformanceKey, ShowLookup> shows;
  // The pass's view of the ledger, not owned; null without a ledger. Kept
  // when a failure empties the rest: what it holds was committed.
  LedgerView* ledger = nullptr;
};

// What one run did.
struct ImportResult {
  // The orders the document holds, or -1 when it has no list of orders.
  int32_t orders = 0;
  ImportCounters counters;
  // A failure ended the run early (its "SYSTEM ERROR[...]" line was printed).
  bool failed = false;
  // That line's text, between its brackets.
  std::string failure;
};

// Never throws: a failure of the database engine, memory exhaustion or an
// out-of-range access ends the run with a "SYSTEM ERROR[...]" line; rows
// stored before it stay. Otherwise prints the window's summary line; after
// it a red error naming `httpStatus` when the answer was no JSON or had no
// "items" array, so that a shop that answers in another shape is not taken
// for one without orders; then a yellow warning when the answer's
// "totalCount" exceeds the orders it holds (no further page is asked for).
//
// The orders are read as walkOrders reads them; a paid order whose "number"
// is not a whole order number is reported and left out there. Each group of
// the others that is to come and matches exactly one live show is asked of
// the presence check: when present, it is counted and, in verbose mode,
// warned of; when not, it is priced and its row appended, unless a quantity
// of it is not whole or its seats exceed kMaxSeatsPerReservation: it is then
// reported in red and left out. Every group with no live show or more than
// one prints its own error, also when its show was looked up for an earlier
// group. A show's price cell that reads as no amount leaves that one tariff
// unusable, and is reported once, when the pass reads the show.
// group. When the pass's own check reads the table, each row it reads in
// part is named in yellow, in every mode, before the group's own lines,
// unless options.namedPartlyRead holds it already.
//
// `pass`, when given, is the memory of the polling pass the run belongs to
// (not owned): the run looks its shows up there and reads the stored keys
// only when no earlier run of the pass has, and leaves there the rows it
// stores. A dry run's rows are known to its own later groups only, as no
// later run finds them in the table. A run that a failure ends empties
// `pass`, so that the pass's next window reads the table as it stands.
// Without `pass`, the run is a pass of its own.
ImportResult importOrders(const WindowOrders& answer, const DatabaseArgument& database,
                          const std::string& startStamp, long httpStatus,
                          const ImportOptions& options, PassMemory* pass = nullptr);

}  // namespace orbiloge

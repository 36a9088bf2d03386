// The run of one window's orders: each group of each paid order through the
// stages that make it at most one reservation.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "feed/order_document.h"
#include "import/import_report.h"
#include "import/ledger_view.h"
#include "import/presence.h"
#include "import/reservation_writer.h"
#include "import/show_pricing.h"
#include "platform/box_office_db.h"

namespace orbiloge {

// The most seats one reservation row may carry; far above any real order.
constexpr int32_t kMaxSeatsPerReservation = 100000;

// What a pass settles once and hands the run of each of its windows
// (ImportPass, import/import_pass.h), with the window's connection, report
// and counters.
struct WindowRun {
  BoxOfficeDb& db;
  // The check each group is asked of: in a dry run, one that also knows the
  // rows the window has shown (ShownRows).
  PresenceCheck& presence;
  // The pass's shows by performance key.
  std::map<PerformanceKey, ShowLookup>& shows;
  ImportCounters& counters;
  bool dryRun;
  const ImportReport& report;
  // The pass's own check, whose read of the table may take rows in part;
  // null when a given check stands for it. The ledger needs it.
  IndexedPresence* ownPresence;
  // The rows read in part named already: each is named once while it lives.
  std::set<PartlyReadRow>& namedPartlyRead;
  // The pass's view of the ledger; null without one.
  LedgerView* ledger;
};

// The orders of one window's answer, read as walkOrders reads them; a paid
// order whose "number" is not a whole order number is reported and left out
// there. Each group of the others that is to come and matches exactly one
// live show is asked of the presence check: when present, it is counted
// and, in verbose mode, warned of; when not, it is priced and its row
// appended, unless a quantity of it is not whole or its seats exceed
// kMaxSeatsPerReservation: it is then reported in red and left out. Every
// group with no live show or more than one prints its own error, also when
// its show was looked up for an earlier group. A show's price cell that
// reads as no amount leaves that one tariff unusable, and is reported once,
// when the pass reads the show. When the pass's own check reads the table,
// each row it reads in part is named in yellow, in every mode, before the
// group's own lines, unless run.namedPartlyRead holds it already.
// Shows looked up are left in run.shows, and the rows stored are told to
// run.presence. Failures of the engine and of the containers propagate.
void importWindowOrders(const WindowRun& run, const WindowOrders& answer);

}  // namespace orbiloge

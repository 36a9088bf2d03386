// The import of one polling pass: the paid orders of each window's answer
// turned into reservations, one database connection per window, with what
// the pass reads once (the stored keys, the shows) shared by its windows.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "feed/order_document.h"
#include "import/import_run.h"
#include "import/ledger_view.h"
#include "import/presence.h"
#include "import/show_pricing.h"
#include "platform/box_office_db.h"
#include "platform/database_argument.h"

namespace orbiloge {

// What a pass needs of the program's settings, read once at start-up.
struct ImportOptions {
  // The connection's password and busy time-out; the pass itself sets
  // readOnly for a dry run.
  DbOpenOptions db;
  // Store nothing: open the database read-only and print each row that would
  // be stored instead, counted as if stored.
  bool dryRun = false;
  // Print the trace lines and the warnings shown only in verbose mode.
  bool verbose = false;
  // How the pass opens each window's connection: the engine runProgram is
  // given (openBoxOfficeDb unless a test stands in for it), or the
  // benchmark's. Never empty.
  DbOpener open;
  // The reserve rows named already as read in part (partlyReadLine), not
  // owned: each is named once while the set lives, the first time the pass's
  // IndexedPresence reads it. The program keeps one for its whole life;
  // when null, the pass names them once for itself.
  std::set<PartlyReadRow>* namedPartlyRead = nullptr;
};

// What one window's import did.
struct ImportResult {
  // The orders the document holds, or -1 when it has no list of orders.
  int32_t orders = 0;
  ImportCounters counters;
  // A failure ended the window early (its "SYSTEM ERROR[...]" line was
  // printed).
  bool failed = false;
  // That line's text, between its brackets.
  std::string failure;
};

// One polling pass's import, made when the pass starts and again when the
// locks find new files. It settles once how each window opens its
// connection, which presence check its groups are asked of and, in a dry
// run, that the rows a window shows are known to that window's later groups
// only (ShownRows), whichever check is asked. It reads the stored keys once,
// on the first window that needs them, and each performance's show once,
// whatever the number of its windows and groups. A row that staff add,
// change or delete during a pass, and a show they add or change, are seen
// by the next pass, which makes a new ImportPass.
class ImportPass {
 public:
  // The program's pass: its own IndexedPresence, and `ledger`, the pass's
  // view of the ledger (not owned; null without one), which every window
  // reads and adds to: the problems said once a day (sayProblem), the groups
  // stored or found, and each window's outcome in the pass's journal
  // (LedgerView::pass).
  ImportPass(DatabaseArgument database, const ImportOptions& options, LedgerView* ledger = nullptr);
  // A pass whose groups are asked of `presence` (not owned) instead, the
  // benchmark's reference: it is told of each row stored, never of a dry
  // run's; such a pass has no ledger and names no row read in part.
  ImportPass(DatabaseArgument database, const ImportOptions& options, PresenceCheck& presence);

  // Imports one window's answer (importWindowOrders) with a connection of its
  // own, and keeps its outcome in the journal. Never throws: a failure of the
  // database engine, memory exhaustion or an out-of-range access ends the
  // window with a "SYSTEM ERROR[...]" line (the password masked); rows
  // stored before it stay, and the pass forgets what it read (windowFailed).
  // Otherwise prints the window's summary line; after it a red error naming
  // `httpStatus` when the answer was no JSON or had no "items" array, so
  // that a shop that answers in another shape is not taken for one without
  // orders; then a yellow warning when the answer's "totalCount" exceeds the
  // orders it holds (no further page is asked for). The ledger's changes are
  // written once the window's rows are committed.
  ImportResult importWindow(const WindowOrders& answer, const std::string& startStamp,
                            long httpStatus);

  // Keeps in the journal a window that reached no import: `failureLine`, the
  // line printed for it (the shop not answered, or its answer not decoded).
  void windowUnanswered(const std::string& startStamp, const std::string& failureLine);

  // Once every window was reached: the yellow line of the problems the pass
  // left unsaid (repeatsLine), when it has any.
  void finish() const;

 private:
  // A window that failed may have stored rows the memory is short of: the
  // ledger is told of them, and the pass's next window reads the table and
  // the shows afresh.
  void windowFailed();
  void journal(const std::string& startStamp, const std::string& shopFailure,
               const ImportResult& result);
  std::set<PartlyReadRow>& namedPartlyRead();

  DatabaseArgument database_;
  // The options given, readOnly set for a dry run.
  DbOpenOptions db_;
  DbOpener open_;
  bool dryRun_ = false;
  bool verbose_ = false;
  std::set<PartlyReadRow>* namedPartlyRead_ = nullptr;
  std::set<PartlyReadRow> ownNamedPartlyRead_;
  // The check given, or null: the pass's own then.
  PresenceCheck* given_ = nullptr;
  // The stored keys, with the rows the pass's windows have stored since.
  IndexedPresence presence_;
  // The show lookups of the pass, by performance key.
  std::map<PerformanceKey, ShowLookup> shows_;
  // Kept when a failure empties the rest: what it holds was committed.
  LedgerView* ledger_ = nullptr;
};

}  // namespace orbiloge

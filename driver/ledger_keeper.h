// The ledger of the database the cycle polls: opened for every pass, and
// again when the locks find new files, by the copy that holds the locks; what
// keeps it from being used said once, and again when it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/settings.h"
#include "import/ledger_view.h"
#include "platform/database_argument.h"
#include "platform/ledger.h"

namespace orbiloge {

struct LedgerKeeper {
  // How the ledger's file is opened (openLedger, or a test's).
  LedgerOpener open;
  // The ledger of the pass under way; null without one.
  std::unique_ptr<Ledger> ledger;
  // What the pass's import is given (ImportPass).
  LedgerView view;
  // The ledger's journal as the pass read it when it began.
  LedgerJournal journal;
  // What was said last of a ledger that cannot be used, so that it is said
  // once per process, and again when the reason changes.
  std::string problemSaid;
  bool noFileSaid = false;
};

// Opens the ledger of `database` (DatabaseArgument::ledgerFile) and reads it
// whole into keeper->view, before a pass's first window and again on new
// files. Without a ledger the view is left without one and the import goes
// on as it would without:
//   - an ODBC string that names no file: in yellow, once per process,
//     "WARNING: registre indisponible : la chaîne ODBC ne nomme pas de
//     fichier ; Orbiloge continue sans lui";
//   - a ledger that cannot be created, opened or read: in yellow "WARNING:
//     registre [<path>] indisponible : <reason> ; Orbiloge continue sans
//     lui", once per process and again when the reason changes (a write
//     that fails later in the pass is said the same way);
//   - a dry run opens an existing ledger read-only and makes none.
// A file that is no readable ledger is set aside and a new one started, said
// in yellow "WARNING: registre [<path>] illisible, mis de côté sous
// [<new name>] ; un nouveau registre est commencé". A new ledger takes the
// database file's identity; one whose identity is another file's (a
// restore) gives the view that file's identity to write (newIdentity).
void openPassLedger(LedgerKeeper* keeper, const DatabaseArgument& database,
                    const Settings& settings);

// Records in the ledger that the pass which began at `startedSeconds` has
// ended now, with its windows (LedgerView::pass) and the wait the copy
// sleeps after it, then closes it. A failure is said as any other.
void closePassLedger(LedgerKeeper* keeper, int64_t startedSeconds, uint32_t waitMilliseconds);

// The first pass of each local day says how the day before went, in green
// "INFO: bilan du JJ/MM/AAAA : <n> réservation(s) écrite(s), rien à
// vérifier" when nothing waits for staff, else in yellow "WARNING: bilan du
// JJ/MM/AAAA : <n> réservation(s) écrite(s), <p> problème(s) à corriger,
// <c> commande(s) à vérifier dans la billetterie", or "WARNING: bilan du
// JJ/MM/AAAA : aucun passage" for a day no pass started. Said once a day
// whatever the number of copies and restarts (the ledger keeps the day);
// nothing on a ledger that has never recorded a pass, nor without a ledger
// that can be written.
void sayDailySummary(LedgerKeeper* keeper);

}  // namespace orbiloge

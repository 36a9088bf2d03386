// "orbiloge --reimport <database> <order | tout>": staff ask for reservations
// they removed from reserve to be written again. The command only leaves
// marks in the ledger; the running copy, which holds the locks, reads them
// at its next pass and writes those groups whose order is still paid.
#pragma once

#include "driver/command_line.h"
#include "driver/settings.h"
#include "platform/ledger.h"

namespace orbiloge {

// Marks to be written again the removed groups of line.reimportOrder (of
// every order when none) in the ledger of line.databasePath, opened with
// `open` (openLedger when empty), never made, with the database's busy wait.
// Takes no lock of the database and opens no connection to it. Gives the exit
// status:
//   0: in green "INFO: <n> réservation(s) à réécrire au prochain passage si
//      leur commande est toujours payée", n being 0 too;
//   1: in red "ERROR: commande Wix [<n>] absente du registre [<path>]" for an
//      order the ledger does not hold; "ERROR: pas de registre [<path>] :
//      rien à réécrire" when there is no ledger (none made yet, or an ODBC
//      string that names no file, shown as "connexion ODBC"); "ERROR:
//      registre [<path>] indisponible : <reason>" when it cannot be read or
//      written; the database argument's own refusal ("ERROR: la chaîne ODBC
//      ...").
int runReimport(const CommandLine& line, const Settings& settings, const LedgerOpener& open);

}  // namespace orbiloge

// The program's main function and its endless polling cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "driver/database_start.h"
#include "feed/orders_client.h"
#include "import/import_pass.h"
#include "platform/box_office_db.h"
#include "platform/database_argument.h"
#include "platform/ledger.h"

namespace orbiloge {

struct DriverOptions {
  // The database argument, parsed once at start-up; its Access driver is
  // chosen once the file can be read.
  DatabaseArgument database;
  int32_t daysBack = 0;
  // The sleep after every pass.
  uint32_t waitMilliseconds = 0;
  // How the shop is asked.
  ShopOptions shop;
  // How each window's orders are imported.
  ImportOptions import;
};

// Asked before each window whether the database may still be written:
// kReady goes on; kWaiting ends the pass there; kStop ends it and the
// program, with the exit status given.
using WindowGate = std::function<DatabaseStart()>;

// One pass: "En cours...", the N + 1 windows fetched in order through `get`
// (fetchWindow), each answer handed to the pass's ImportPass (or, without an
// answer or with access refused, the red line of windowFailureLine, and on
// to the next window), "FAIT : attente". The windows share one ImportPass:
// the stored keys and each show are read once per pass. Before each window
// `beforeWindow`, when set, is asked: a pass it ends early still says "FAIT :
// attente" when it waits, and nothing more when it stops; on new files the
// pass makes a new ImportPass, which forgets what was read of the old ones.
// Gives kReady when every window was reached, else what the gate gave. Does
// not sleep. `ledger`, when given, is the pass's view of the ledger (not
// owned), which the ImportPass reads and adds to.
DatabaseStart runPass(const DriverOptions& options, const ShopGet& get,
                      const WindowGate& beforeWindow = {}, LedgerView* ledger = nullptr);

// The whole program from its UTF-8 arguments (argv[0] is the program name),
// read by readCommandLine. The settings are read once, here, and passed down.
// "--check <database>" runs the setup check instead of the cycle (exit
// status 0 when every check holds, else 1). Console lines are copied to the
// file of the ORBILOGE_LOG_FILE setting when there is one. What cannot be
// used of the settings file is reported after the banner.
// Returns the exit status: -1 after the usage text (too few arguments, or
// one not understood, said in red before it), 1 when a setting's value is
// not understood (Settings::errors, each said in red), when the setting
// ORBILOGE_SHOP_HOST is missing or empty, names a scheme other than http or
// https, or would send a password in the clear (ShopAddress::fault), or when
// an ODBC string names more than one file (parseDatabaseArgument); each
// refused in red before the shop is asked anything.
// Every pass then begins with startOnDatabase (database_start.h) until the
// database file is there and locked: a pass that finds it missing fetches no
// window, and the program ends with 1 when no Access driver fits a .mdb or
// .accdb file or this machine's lock cannot be taken, with 3 when another
// running copy polls the same database (the check mode takes no lock: its
// only write is a test row inside a transaction that it rolls back). Once
// locked, every pass and every window begins with recheckDatabase: a file
// replaced under its name is locked afresh (or the program ends with 3), a
// file gone makes the pass wait as at start-up.
// Otherwise runs until stopped, or, when the setting
// ORBILOGE_PASSES holds a positive whole number, returns 0 after that many
// passes, waiting ones included (without sleeping after the last). Every
// return prints "INFO: Orbiloge s'arrête, code de sortie <status>" as the
// last line.
// `get` is the shop (httpGet, handed in by main) for the cycle and the
// setup check; `open` is the database engine of both (never empty; a test
// gives its own), and `openLedgerFile` the ledger's (empty, openLedger).
int runProgram(int argc, char** argv, const ShopGet& get, const DbOpener& open = openBoxOfficeDb,
               const LedgerOpener& openLedgerFile = {});

}  // namespace orbiloge

// The step that opens every pass until the database file is there: the
// program's boot may come before the network share that holds the database,
// and nothing about the file (its Access format, its locks) can be known
// before it can be read.
#pragma once

#include "driver/settings.h"
#include "platform/database_argument.h"

namespace orbiloge {

enum class DatabaseStep {
  kReady,    // the database is locked for this process: the pass goes on
  kWaiting,  // the file cannot be read yet: this pass fetches no window
  kStop,     // the program ends, with `exitStatus`
};

struct DatabaseStart {
  DatabaseStep step = DatabaseStep::kWaiting;
  int exitStatus = 0;
};

// Run before the first window of every pass until it gives kReady, never
// after:
//   - a database file that cannot be read yet: prints in red "ERROR: base de
//     données [<printable name>] introuvable ou illisible : <reason> ; nouvel
//     essai au prochain passage" and gives kWaiting; no lock is taken and no
//     lock file made;
//   - an Access file that can be read: its driver is chosen
//     (setUpAccessDriver) into `database`; none fits: kStop, status 1;
//   - then the locks (takeInstanceLock, with `settings.dryRun`): another
//     copy holds one: in red "ERROR: Orbiloge tourne déjà pour la base
//     [<printable name>] ; cette copie s'arrête", kStop, status 3; this
//     machine's lock cannot be taken: in red "ERROR: verrou impossible pour
//     [<printable name>] : <reason>", kStop, status 1.
// An ODBC string that names no file is not waited for: it is locked at once.
DatabaseStart startOnDatabase(DatabaseArgument* database, const Settings& settings);

}  // namespace orbiloge

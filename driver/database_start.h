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
  // kReady on files other than those locked before (recheckDatabase): what
  // the pass has read of the old file no longer holds.
  bool newFiles = false;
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

// Run, once startOnDatabase gave kReady, at the start of every pass and
// before every window: a database folder restored from a backup while the
// program runs puts new files under the old names, which the locks taken on
// the old files do not guard, so a second copy could run beside this one.
//   - the database file cannot be read: its locks are released, and as in
//     startOnDatabase the red "introuvable ou illisible" line and kWaiting;
//   - the database's name, or its lock file's, gives another file than the
//     one locked (or none, for the lock file): the locks are released, in
//     yellow "WARNING: la base [<printable name>] ou son fichier de verrou a
//     été remplacé (restauration ?) : verrous repris", then startOnDatabase
//     takes them on the files the names give now (kStop, status 3, when
//     another copy got them first; kReady with `newFiles` when taken);
//   - otherwise kReady. An ODBC string that names no file is always kReady.
DatabaseStart recheckDatabase(DatabaseArgument* database, const Settings& settings);

}  // namespace orbiloge

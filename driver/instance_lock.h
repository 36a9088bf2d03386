// The single-instance guard. The presence check of an import run reads the
// keys of `reserve` once, so two copies of the program polling one database
// at once could both find a group missing and both append it. Before its
// first window the program locks its database file, whoever starts it, from
// whichever machine and under whatever name of the file, and stops when
// another running copy holds that lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/database_argument.h"
#include "platform/env.h"

namespace orbiloge {

// The name of a machine-wide lock for `text`: "orbiloge-" and the 16
// lowercase hexadecimal digits of fnv1a64 of the text exactly as given.
std::string instanceLockName(const std::string& text);

// Takes the locks of `database` for the rest of the process's life:
//   - A database file, which must be there by now, is locked twice:
//     through its lock file (`database.lockFile`, Env::holdLockFile), which
//     copies on other machines see too, and through this machine's lock on
//     the file's identity (Env::lockFileIdentity), which every name of the
//     file reaches and which keeps a copy that can make no lock file and
//     one that can apart. When the lock file can be neither created nor
//     opened, or is no plain file, prints once, in yellow, that only this
//     machine is guarded, and the machine's lock alone decides.
//   - An ODBC string that names no file takes the machine-wide lock named
//     after its text (instanceLockName of the argument).
// With `storesNothing` (a dry run, which can double no row) no lock file is
// made, so that nothing at all is written in the database's folder: the
// machine's lock alone keeps a dry run and a real run of this machine apart.
// Gives kHeldElsewhere when another running copy holds either lock, and
// kUnavailable, with *reason, when the machine's lock cannot be taken for any
// other reason.
LockFileResult takeInstanceLock(const DatabaseArgument& database, bool storesNothing,
                                std::string* reason);

}  // namespace orbiloge

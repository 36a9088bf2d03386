// The single-instance guard. The presence check of an import run reads the
// keys of `reserve` once, so two copies of the program polling one database
// at once could both find a group missing and both append it. At start-up the
// program locks its database file, whoever starts it, from whichever machine
// and under whatever spelling of the path, and stops when another running
// copy holds that lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbiloge {

// The 64-bit FNV-1a hash of the bytes of `text`.
uint64_t fnv1a64(std::string_view text);

// The name of a machine-wide lock for `text`: "orbiloge-" and the 16
// lowercase hexadecimal digits of fnv1a64 of the text exactly as given.
std::string instanceLockName(const std::string& text);

// The database file that a database argument opens, as the argument names it
// (possibly relative to the working folder), or nothing when it names none:
//   - a path (an SQLite or Access file) is that file;
//   - "odbc:<connection string>" is the file of its first non-empty DBQ=
//     attribute, whether it exists or not (the Access driver's file), else
//     that of the first Database= or Data Source= attribute whose value
//     `isExistingFile` holds for; anything else (a DSN=, a database server)
//     names no file.
// Attribute names are compared without regard to case.
std::optional<std::string> lockedDatabaseFile(
    const std::string& databaseArgument,
    const std::function<bool(const std::string& path)>& isExistingFile);

// The lock file of a database file: "<file>.orbiloge-lock" beside it.
std::string lockFileOf(const std::string& databaseFile);

// The folder of a full path: the text before its last "/" (or "\" on
// Windows), or the root itself for a file in the root.
std::string folderOf(const std::string& fullPath);

// Takes the lock of the database argument for the rest of the process's life
// and gives false when another running copy holds it.
//   - A database file is locked through its lock file (Env::holdLockFile),
//     which copies on other machines see too, and through the machine-wide
//     lock named after the file's full path, which keeps a copy that can
//     make no lock file and one that can apart. When the lock file can be
//     neither created nor opened, prints once, in yellow, that only this
//     machine is guarded, and the machine-wide lock alone decides.
//   - Any other argument takes the machine-wide lock named after its text.
// With `storesNothing` (a dry run, which can double no row) no lock file is
// made, so that nothing at all is written in the database's folder: a
// database file takes its machine-wide lock only, which still keeps a dry run
// and a real run of this machine apart.
bool takeInstanceLock(const std::string& databaseArgument, bool storesNothing);

}  // namespace orbiloge

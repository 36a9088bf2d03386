// The single-instance guard. The presence check of an import run reads the
// keys of `reserve` once, so two copies of the program polling one database
// at once could both find a group missing and both append it. At start-up the
// program takes a machine-wide lock named after its database argument and
// stops when another running copy holds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbiloge {

// The 64-bit FNV-1a hash of the bytes of `text`.
uint64_t fnv1a64(std::string_view text);

// The name of the lock for one database argument: "orbiloge-" and the 16
// lowercase hexadecimal digits of fnv1a64 of the argument exactly as given.
// Equal texts give equal names; two spellings of one file (a relative and an
// absolute path) give two names.
std::string instanceLockName(const std::string& databasePath);

// How a database argument is shown in messages: the path itself, or
// "connexion ODBC" for an ODBC connection string ("odbc:" in any case), which
// may carry a password.
std::string printableDatabase(const std::string& databasePath);

}  // namespace orbiloge

// The database argument of the command line, read once at start-up into one
// value that everything touching the database shares: the opener
// (openBoxOfficeDb), the single-instance locks and the setup check. Nothing
// reads the raw argument again, and nothing about it is kept anywhere else in
// the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbiloge {

// What begins a database argument that is an ODBC connection string, in any
// case.
inline constexpr std::string_view kOdbcPrefix = "odbc:";

// The three ways the argument names a database.
enum class DatabaseKind {
  // A path ending in .mdb or .accdb (any case): opened through ODBC with the
  // Access driver chosen for the file (`accessDriver`).
  kAccessFile,
  // "odbc:<connection string>": handed to the ODBC driver manager as it
  // stands.
  kOdbcString,
  // Any other path: an SQLite file, taken as a plain file name (never as an
  // SQLite URI), opened read-write and never created.
  kSqliteFile,
};

struct DatabaseArgument {
  DatabaseKind kind = DatabaseKind::kSqliteFile;
  // The argument exactly as given. It may hold a password (an ODBC string):
  // never print it, print `printableName`.
  std::string argument;
  // kOdbcString: the connection string, the argument without "odbc:".
  std::string connection;
  // The database file, as the argument names it (relative to the working
  // folder when the argument is): the path itself, or for an ODBC string the
  // value of its DBQ= attribute, or of its Database= or Data Source=
  // attribute when that names a file that exists at start-up. Empty when an
  // ODBC string names no file (a DSN=, a database on a server).
  std::string file;
  // The lock file beside `file`: "<full path of file>.orbiloge-lock", the
  // full path taken at start-up (symbolic links in the part that existed then
  // resolved). Empty when `file` is.
  std::string lockFile;
  // The ledger beside `file`: "<full path of file>.orbiloge-registre", the
  // full path taken as for `lockFile`. Empty when `file` is.
  std::string ledgerFile;
  // How messages show the database: the argument itself, or
  // "connexion ODBC" for an ODBC string, which may carry a password.
  std::string printableName;
  // kAccessFile: the ODBC driver that opens the file, chosen from the
  // installed drivers and the file's format once the file can be read; until
  // then empty, and the opener takes the Access Database Engine's driver.
  std::string accessDriver;
};

// How a command the program suggests (orbiloge --reimport, --status) names
// the database: the argument as given, in double quotes, or "<chaîne ODBC>"
// in place of an ODBC string, which may hold a password.
std::string commandArgumentOf(const DatabaseArgument& database);

// Whether the argument names a database file: a path always does (an empty
// one names a file that is never there), an ODBC string only when `file` is
// set.
bool namesDatabaseFile(const DatabaseArgument& database);

// True when `text` begins with kOdbcPrefix, in any case.
bool isOdbcPath(std::string_view text);

// How a database argument is shown in messages: the argument itself, or
// "connexion ODBC" for an ODBC connection string.
std::string printableDatabase(const std::string& argument);

// What a message shows in place of a password written in an argument of the
// command line.
inline constexpr std::string_view kArgumentPasswordMask = "***";

// Any argument of the command line as a message may show it, whatever place
// it was given in (a connection string typed where a number was expected):
// the values of its PWD= and Password= attributes (connectionWithoutPasswords,
// after "odbc:" when it begins so) as kArgumentPasswordMask, and, unless it
// begins with "odbc:", the password of an address in it too
// (urlWithoutPassword); the rest as written.
std::string argumentWithoutPasswords(std::string_view argument);

// The lock file of a database file: "<file>.orbiloge-lock" beside it.
std::string lockFileOf(const std::string& databaseFile);

// Reads the argument. Paths never fail. An ODBC string whose DBQ=,
// Database= and Data Source= attributes (names compared without regard to
// case) occur more than once in all is refused, since which of them the
// driver opens cannot be told: gives nothing and sets *problem (when not
// null) to "la chaîne ODBC nomme plus d'un fichier (<their names, as
// written, joined by ", ">) : gardez-en un seul". So is one whose such
// attribute holds a value beginning with "file:" (in any case, after any
// spaces), which a driver may open as an SQLite URI: the file it names, and
// so its lock, cannot be told from the text; *problem is then "la chaîne
// ODBC nomme la base par une URI (file:) : donnez le chemin du fichier".
// Neither problem shows the string, which may hold a password. Asks env()
// whether a Database= or Data Source= value names an existing file, and for
// the full path of the lock file.
std::optional<DatabaseArgument> parseDatabaseArgument(const std::string& argument,
                                                      std::string* problem);

}  // namespace orbiloge

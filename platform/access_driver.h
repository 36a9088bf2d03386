// Which ODBC driver opens the box-office application's Access file. Windows
// ships one Access driver, the Jet driver, and only for 32-bit programs; the
// Access Database Engine adds another of its own bitness, which no longer
// opens the Access 97 (Jet 3) format. The driver is chosen once at start-up
// from the drivers installed for this program's bitness, the file's format
// and the ORBILOGE_ODBC_DRIVER setting, and kept in the parsed database
// argument (database_argument.h); the database is still opened afresh for
// every import run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbiloge {

// The Jet driver that Windows ships (32-bit only); it opens Jet 3 and Jet 4
// files.
inline constexpr char kJetDriver[] = "Microsoft Access Driver (*.mdb)";
// The Access Database Engine's driver, 32-bit or 64-bit as installed; it
// opens Jet 4 and .accdb files.
inline constexpr char kAceDriver[] = "Microsoft Access Driver (*.mdb, *.accdb)";

// True for a path ending in .mdb or .accdb (any case): such a file is opened
// through the Access driver.
bool isAccessPath(std::string_view path);
// True for a path ending in .accdb (any case).
bool isAccdbPath(std::string_view path);

// 32 or 64: the width of this program's pointers, which decides the drivers
// it can load.
int programBits();

// The format of an Access file, read from its header: the 32-bit
// little-endian word at offset 0x14 (0 for Jet 3, 1 for Jet 4, 2 and more for
// the .accdb formats) after the "Standard Jet DB" or "Standard ACE DB"
// signature at offset 4.
enum class AccessFormat { kUnreadable, kNotAccess, kJet3, kJet4, kAce };

// The format of the file at `path` (UTF-8). Reads the first bytes only,
// sharing the file with whoever has it open.
AccessFormat accessFileFormat(const std::string& path);
// The format of a file that begins with `header`.
AccessFormat accessFormatOfHeader(std::string_view header);
// How staff read it: "Jet 4 (Access 2000 à 2003)".
std::string accessFormatName(AccessFormat format);

// The names of the ODBC drivers installed for this program's bitness, as the
// driver manager lists them (SQLDrivers); empty when there is none or the
// list cannot be read. No driver is loaded and nothing is connected.
std::vector<std::string> installedOdbcDrivers();

// Whether `name` is one of `installed`, ignoring case as the driver manager
// does.
bool driverListed(const std::vector<std::string>& installed, std::string_view name);

// Those of `installed` that name an Access driver (their name holds "access"
// or "*.mdb", whatever the case), in their order: what staff need to see
// when none of them fits.
std::vector<std::string> accessDriversAmong(const std::vector<std::string>& installed);

// The driver for the Access file `path` of format `format`:
//   - `setting` (ORBILOGE_ODBC_DRIVER) when it is not empty, whatever is
//     installed;
//   - for a .mdb in the Jet 3 format, the Jet driver;
//   - for another .mdb, the Access Database Engine's driver, else the Jet
//     driver;
//   - for an .accdb, the Access Database Engine's driver only;
// each only when listed in `installed` (compared ignoring case). Empty when
// none is.
std::string chooseAccessDriver(std::string_view path, AccessFormat format, std::string_view setting,
                               const std::vector<std::string>& installed);

}  // namespace orbiloge

// The Access driver of the program, found once the file can be read
// (access_driver.h): what was found, the red error when nothing fits, and
// what the setup check shows.
#pragma once

#include <string>
#include <vector>

#include "platform/access_driver.h"
#include "platform/database_argument.h"

namespace orbiloge {

struct AccessDriverFinding {
  // The driver to use; empty when none fits.
  std::string driver;
  // Whether it is the ORBILOGE_ODBC_DRIVER setting's, and whether the driver
  // manager lists it.
  bool fromSetting = false;
  bool listed = false;
  AccessFormat format = AccessFormat::kUnreadable;
  // The Access drivers installed for this program's bitness.
  std::vector<std::string> accessDrivers;
};

// Lists the installed drivers, reads the file's header and chooses
// (chooseAccessDriver), with `driverSetting`, the ORBILOGE_ODBC_DRIVER setting
// without the blanks around it, first. Connects to nothing.
AccessDriverFinding findAccessDriver(const std::string& path, const std::string& driverSetting);

// "aucun pilote Access pour [<path>] dans ce programme <bits> bits ; pilotes
// vus : <the Access drivers listed, or "aucun"> ; <what to install>", without
// its level and newline.
std::string noAccessDriverText(const std::string& path, const AccessDriverFinding& finding);

// Once the Access file of `database` can be read: finds the driver and keeps
// it in `database->accessDriver`, which every run opens the file with. When
// there is none, prints the red error and answers false; the program then
// ends with status 1.
bool setUpAccessDriver(DatabaseArgument* database, const std::string& driverSetting);

}  // namespace orbiloge

#include "driver/access_setup.h"

#include "platform/console.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// What staff can install so that the file opens: the 32-bit program finds
// the Jet driver that Windows ships; an .accdb needs the Access Database
// Engine of the program's own bitness.
std::string whatToInstall(const std::string& path) {
  if (!isAccdbPath(path) && programBits() != 32) {
    return "installez plutôt le programme 32 bits (zip win32), qui utilise le pilote Access livré "
           "avec Windows";
  }
  return format(
      "installez le moteur de base de données Access (Microsoft Access Database Engine) %d bits",
      programBits());
}

}  // namespace

AccessDriverFinding findAccessDriver(const std::string& path, const std::string& driverSetting) {
  AccessDriverFinding finding;
  const std::vector<std::string> installed = installedOdbcDrivers();
  finding.format = accessFileFormat(path);
  finding.accessDrivers = accessDriversAmong(installed);
  finding.fromSetting = !driverSetting.empty();
  finding.driver = chooseAccessDriver(path, finding.format, driverSetting, installed);
  finding.listed = driverListed(installed, finding.driver);
  return finding;
}

std::string noAccessDriverText(const std::string& path, const AccessDriverFinding& finding) {
  std::string seen;
  for (const std::string& name : finding.accessDrivers) {
    if (!seen.empty()) seen += ", ";
    seen += name;
  }
  if (seen.empty()) seen = "aucun";
  return format("aucun pilote Access pour [%s] dans ce programme %d bits ; pilotes vus : %s ; %s",
                path.c_str(), programBits(), seen.c_str(), whatToInstall(path).c_str());
}

bool setUpAccessDriver(DatabaseArgument* database, const std::string& driverSetting) {
  const AccessDriverFinding finding = findAccessDriver(database->file, driverSetting);
  if (finding.driver.empty()) {
    writeColoured(kAttrError, "ERROR: " + noAccessDriverText(database->file, finding) + "\n");
    return false;
  }
  database->accessDriver = finding.driver;
  return true;
}

}  // namespace orbiloge

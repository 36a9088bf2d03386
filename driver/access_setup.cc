#include "driver/access_setup.h"

#include "platform/console.h"
#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The setting without blanks around it; a setting of blanks is none.
std::string driverSetting() {
  std::string value = env().setting("ORBILOGE_ODBC_DRIVER").value_or("");
  size_t start = 0, end = value.size();
  while (start < end && isBlank(value[start])) ++start;
  while (end > start && isBlank(value[end - 1])) --end;
  return value.substr(start, end - start);
}

// What staff can install so that the file opens: the 32-bit program finds
// the Jet driver that Windows ships; an .accdb needs the Access Database
// Engine of the program's own bitness.
std::string whatToInstall(const std::string& path) {
  if (!isAccdbPath(path) && programBits() != 32) {
    return "installez plutôt le programme 32 bits (zip win32), qui utilise le pilote Access livré avec Windows";
  }
  return format("installez le moteur de base de données Access (Microsoft Access Database Engine) %d bits",
                programBits());
}

}  // namespace

AccessDriverFinding findAccessDriver(const std::string& path) {
  AccessDriverFinding finding;
  const std::vector<std::string> installed = installedOdbcDrivers();
  const std::string setting = driverSetting();
  finding.format = accessFileFormat(path);
  finding.accessDrivers = accessDriversAmong(installed);
  finding.fromSetting = !setting.empty();
  finding.driver = chooseAccessDriver(path, finding.format, setting, installed);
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
  return format("aucun pilote Access pour [%s] dans ce programme %d bits ; pilotes vus : %s ; %s", path.c_str(),
                programBits(), seen.c_str(), whatToInstall(path).c_str());
}

bool setUpAccessDriver(const std::string& path) {
  const AccessDriverFinding finding = findAccessDriver(path);
  if (finding.driver.empty()) {
    writeColoured(kAttrError, "ERROR: " + noAccessDriverText(path, finding) + "\n");
    return false;
  }
  useAccessDriver(finding.driver);
  return true;
}

}  // namespace orbiloge

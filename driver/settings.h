// The program's settings, read once at start-up and passed down as values:
// nothing below the driver reads a setting by its name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/orders_client.h"
#include "feed/shop_address.h"
#include "platform/box_office_db.h"
#include "platform/env.h"
#include "platform/settings_file.h"

namespace orbiloge {

// A value of a known setting that the program does not understand. A
// program that guessed would run for real when asked for a dry run, or ask
// the shop without pause: it does not start with one.
struct SettingError {
  std::string name;
  // The value as it may be shown: the password as "****", a user name and
  // password in the shop address as "****", any byte that is not UTF-8 and
  // any control character as "?".
  std::string shownValue;
  // What the setting takes: its words, or "un nombre entier de %d à %d".
  std::string expected;
};

// "réglage %s : valeur [%s] incomprise, attendu : %s", without the "ERROR: "
// and line end that the start-up and the setup check put around it.
std::string settingErrorText(const SettingError& error);

// Every value is read without the blanks around it, and an empty one counts
// as not set (usableSettingValue); a value given but not understood leaves
// its field at the default and is listed in `errors`. Each setting's default
// is written here alone: the options structs below the driver take the value
// from these fields.
struct Settings {
  // ORBILOGE_SHOP_HOST, read once (readShopAddress); kMissing when it is
  // missing or not understood.
  ShopAddress shop;
  // ORBILOGE_HTTP_TIMEOUT: 1 to 3,600 seconds.
  long httpTimeoutSeconds = 60;
  // ORBILOGE_DB_PASSWORD; empty when missing.
  std::string dbPassword;
  // ORBILOGE_ODBC_DRIVER; empty when missing.
  std::string odbcDriver;
  // ORBILOGE_LOG_FILE; empty when missing (no log file).
  std::string logFile;
  // ORBILOGE_LOG_MAX: 0 (no limit) or 100,000 to 2,000,000,000 bytes, past
  // which the polling copy starts a new log file (rotateLogFile).
  int64_t logMaxBytes = 0;
  // ORBILOGE_PROXY as written: the proxy the shop is asked through,
  // "http://host:port" or "https://host:port" (a bare host is http), read as
  // a shop address is (readShopAddress): a password only where the shop's
  // could go. Empty: libcurl's own variables (https_proxy...).
  std::string proxy;
  // ORBILOGE_DB_BUSY_TIMEOUT_MS: 0 to 600,000; the database's and the
  // ledger's busy wait alike.
  int32_t busyTimeoutMs = 5000;
  // ORBILOGE_PASSES: 1 to 1,000,000,000; none means the endless cycle.
  std::optional<int64_t> passes;
  // ORBILOGE_DRY_RUN: yes or no (yesNoValue).
  bool dryRun = false;
  // ORBILOGE_COLOR: "auto", "always" or "never", for Env::chooseColour.
  ColourChoice colour = ColourChoice::kAuto;
  // The settings file beside the program, as it was read for these values.
  SettingsFile file;
  // Every value given and not understood, in the order of settingNames().
  // Texts (the address, the password, the driver, the log file) must be
  // UTF-8 without a control character; ORBILOGE_COLOR is one of "auto",
  // "always" and "never".
  std::vector<SettingError> errors;
};

// "1", "oui", "yes", "true" give true; "0", "non", "no", "false" false;
// without regard to case. Anything else gives none.
std::optional<bool> yesNoValue(std::string_view text);

// Decimal digits only, from `low` to `high`; anything else (a sign, a blank,
// a number out of range) gives none.
std::optional<int64_t> wholeNumberValue(std::string_view text, int64_t low, int64_t high);

// Reads the settings file beside the program once, then every setting as
// resolveSetting gives it (the environment, then that file).
Settings readSettings();

// The database options of the settings (password and busy time-out), for
// writing; every reader of the database starts from these, so that a
// setting added to them reaches the cycle and the setup check alike.
DbOpenOptions dbOpenOptions(const Settings& settings);
// The shop options of the settings (address, time-out and proxy).
ShopOptions shopOptions(const Settings& settings);

// Prints in red what the program cannot use of `file`, once at start-up: a
// file it cannot read, then every ignored line with its reason,
// "ERROR: orbiloge.ini ligne %u ignorée : %s\n". The program goes on without
// them.
void reportSettingsFileProblems(const SettingsFile& file);

}  // namespace orbiloge

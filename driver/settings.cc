#include "driver/settings.h"

#include <initializer_list>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/http.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kTextExpected[] = "un texte UTF-8 sans caractère de contrôle";

// Reads the settings one by one, noting each value it does not understand.
struct SettingsReader {
  const SettingsFile& file;
  std::vector<SettingError>& errors;

  std::optional<std::string> value(const char* name) {
    return resolveSetting(env().environmentVariable(name), file, name).value;
  }

  void refuse(const char* name, const std::string& value, std::string expected) {
    std::string shown;
    if (isSecretSetting(name)) {
      shown = kSecretMask;
    } else if (std::string_view(name) == "ORBILOGE_SHOP_HOST") {
      // Not understood, the value is a text that holds the address, masked
      // as any such text is.
      shown = printableText(hideUrlCredentials(value, value));
    } else if (std::string_view(name) == "ORBILOGE_PROXY") {
      shown = printableText(urlWithoutPassword(value, kSecretMask));
    } else {
      shown = printableText(value);
    }
    errors.push_back(SettingError{name, shown, std::move(expected)});
  }

  std::string text(const char* name) {
    const std::optional<std::string> value = this->value(name);
    if (!value) return {};
    if (!isCleanText(*value)) {
      refuse(name, *value, kTextExpected);
      return {};
    }
    return *value;
  }

  std::optional<int64_t> number(const char* name, int64_t low, int64_t high) {
    const std::optional<std::string> value = this->value(name);
    if (!value) return std::nullopt;
    const std::optional<int64_t> number = wholeNumberValue(*value, low, high);
    if (!number) {
      refuse(name, *value,
             format("un nombre entier de %lld à %lld", static_cast<long long>(low),
                    static_cast<long long>(high)));
    }
    return number;
  }

  // 0, or from `low` to `high`: a limit that is off, or a useful one.
  int64_t limit(const char* name, int64_t low, int64_t high) {
    const std::optional<std::string> value = this->value(name);
    if (!value) return 0;
    const std::optional<int64_t> number = wholeNumberValue(*value, 0, high);
    if (number && (*number == 0 || *number >= low)) return *number;
    refuse(name, *value,
           format("0 (sans limite) ou un nombre entier de %lld à %lld", static_cast<long long>(low),
                  static_cast<long long>(high)));
    return 0;
  }

  // A proxy's address is read as the shop's: a bare host is http, and a
  // password goes only where the shop's may go, never over plain http to
  // another machine.
  std::string proxy(const char* name) {
    const std::string value = text(name);
    if (value.empty()) return value;
    const ShopAddress address = readShopAddress(value);
    if (address.baseUrl.empty()) {
      refuse(name, value, "une adresse http://hôte:port ou https://hôte:port");
      return {};
    }
    if (address.fault == ShopSettingFault::kSecretInClear) {
      refuse(name, value,
             "https:// devant un nom et un mot de passe, qui partiraient en clair en http://");
      return {};
    }
    return value;
  }

  std::optional<bool> yesNo(const char* name) {
    const std::optional<std::string> value = this->value(name);
    if (!value) return std::nullopt;
    const std::optional<bool> answer = yesNoValue(*value);
    if (!answer) refuse(name, *value, "1, oui, yes, true, 0, non, no ou false");
    return answer;
  }

  std::optional<std::string> word(const char* name, std::initializer_list<const char*> words,
                                  const char* expected) {
    const std::optional<std::string> value = this->value(name);
    if (!value) return std::nullopt;
    for (const char* word : words) {
      if (*value == word) return value;
    }
    refuse(name, *value, expected);
    return std::nullopt;
  }
};

}  // namespace

std::string settingErrorText(const SettingError& error) {
  return format("réglage %s : valeur [%s] incomprise, attendu : %s", error.name.c_str(),
                error.shownValue.c_str(), error.expected.c_str());
}

std::optional<bool> yesNoValue(std::string_view text) {
  for (const char* word : {"1", "oui", "yes", "true"}) {
    if (equalIgnoringAsciiCase(text, word)) return true;
  }
  for (const char* word : {"0", "non", "no", "false"}) {
    if (equalIgnoringAsciiCase(text, word)) return false;
  }
  return std::nullopt;
}

std::optional<int64_t> wholeNumberValue(std::string_view text, int64_t low, int64_t high) {
  if (text.empty()) return std::nullopt;
  int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Past `high` the reading stops, before it could overflow.
    number = number * 10 + (c - '0');
    if (number > high) return std::nullopt;
  }
  if (number < low) return std::nullopt;
  return number;
}

Settings readSettings() {
  Settings settings;
  settings.file = loadSettingsFile(env());
  SettingsReader read{settings.file, settings.errors};
  settings.shop = readShopAddress(read.text("ORBILOGE_SHOP_HOST"));
  settings.dbPassword = read.text("ORBILOGE_DB_PASSWORD");
  settings.odbcDriver = read.text("ORBILOGE_ODBC_DRIVER");
  settings.logFile = read.text("ORBILOGE_LOG_FILE");
  if (const auto seconds = read.number("ORBILOGE_HTTP_TIMEOUT", 1, 3600)) {
    settings.httpTimeoutSeconds = static_cast<long>(*seconds);
  }
  if (const auto wait = read.number("ORBILOGE_DB_BUSY_TIMEOUT_MS", 0, 600000)) {
    settings.busyTimeoutMs = static_cast<int32_t>(*wait);
  }
  settings.passes = read.number("ORBILOGE_PASSES", 1, 1000000000);
  if (const auto dryRun = read.yesNo("ORBILOGE_DRY_RUN")) settings.dryRun = *dryRun;
  const std::optional<std::string> colour =
      read.word("ORBILOGE_COLOR", {"auto", "always", "never"}, "auto, always ou never");
  if (colour == "always") settings.colour = ColourChoice::kAlways;
  if (colour == "never") settings.colour = ColourChoice::kNever;
  settings.logMaxBytes = read.limit("ORBILOGE_LOG_MAX", 100000, 2000000000);
  settings.proxy = read.proxy("ORBILOGE_PROXY");
  return settings;
}

DbOpenOptions dbOpenOptions(const Settings& settings) {
  DbOpenOptions options;
  options.password = settings.dbPassword;
  options.busyTimeoutMs = settings.busyTimeoutMs;
  return options;
}

ShopOptions shopOptions(const Settings& settings) {
  return ShopOptions{settings.shop, settings.httpTimeoutSeconds, settings.proxy};
}

void reportSettingsFileProblems(const SettingsFile& file) {
  if (!file.problem.empty()) {
    writeColoured(kAttrError,
                  format("ERROR: fichier de réglages [%s] illisible : %s\n",
                         printableText(file.path).c_str(), frenchReason(file.problem).c_str()));
  }
  for (const IgnoredLine& line : file.ignored) {
    writeColoured(kAttrError, format("ERROR: orbiloge.ini ligne %u ignorée : %s\n", line.number,
                                     line.reason.c_str()));
  }
}

}  // namespace orbiloge

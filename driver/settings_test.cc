#include "driver/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_fakes.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

TEST(YesNoValueTest, TheWordsOfEitherAnswerInAnyCase) {
  const struct {
    const char* text;
    std::optional<bool> answer;
  } cases[] = {
      {"1", true},    {"oui", true},    {"YES", true},    {"True", true}, {"0", false},
      {"non", false}, {"No", false},    {"FALSE", false}, {"", {}},       {"01", {}},
      {"2", {}},      {"o", {}},        {"y", {}},        {"vrai", {}},   {" 1", {}},
      {"oui!", {}},   {"true\x01", {}}, {"ouï", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(yesNoValue(c.text), c.answer) << c.text;
}

TEST(WholeNumberValueTest, DigitsOnlyWithinTheRange) {
  const struct {
    const char* text;
    int64_t low, high;
    std::optional<int64_t> number;
  } cases[] = {
      {"1", 1, 10, 1},
      {"10", 1, 10, 10},
      {"007", 1, 10, 7},
      {"0", 1, 10, {}},
      {"11", 1, 10, {}},
      {"0", 0, 600000, 0},
      {"600000", 0, 600000, 600000},
      {"600001", 0, 600000, {}},
      {"99999999999999999999999999", 0, 600000, {}},
      {"", 0, 10, {}},
      {"-5", 0, 10, {}},
      {"+5", 0, 10, {}},
      {" 5", 0, 10, {}},
      {"5 ", 0, 10, {}},
      {"5s", 0, 10, {}},
      {"abc", 0, 10, {}},
      {"1e3", 0, 10000, {}},
      {"2.5", 0, 10, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholeNumberValue(c.text, c.low, c.high), c.number)
        << c.text << " in " << c.low << ".." << c.high;
  }
}

// One value of one setting, and what readSettings makes of it: the field's
// value, and the error line when the value is not understood (the field then
// keeps its default).
template <typename T>
struct Case {
  const char* text;  // nullptr: not set at all
  T expected;
  std::string error = {};  // empty: understood
};

template <typename T, typename Field>
void expectEach(const char* name, const std::vector<Case<T>>& cases, Field field) {
  for (const Case<T>& c : cases) {
    ScopedFakeEnv scoped;
    if (c.text != nullptr) scoped.fake.settings[name] = c.text;
    const Settings settings = readSettings();
    const std::string shown = std::string(name) + "=" + (c.text != nullptr ? c.text : "(unset)");
    EXPECT_EQ(field(settings), c.expected) << shown;
    if (c.error.empty()) {
      EXPECT_TRUE(settings.errors.empty()) << shown;
    } else {
      ASSERT_EQ(settings.errors.size(), 1u) << shown;
      EXPECT_EQ(settingErrorText(settings.errors[0]), c.error) << shown;
    }
  }
}

TEST(ReadSettingsTest, TheHttpTimeOutIsOneSecondToOneHour) {
  const auto error = [](const char* shown) {
    return format(
        "réglage ORBILOGE_HTTP_TIMEOUT : valeur [%s] incomprise, attendu : un nombre entier de 1 "
        "à 3600",
        shown);
  };
  expectEach<long>("ORBILOGE_HTTP_TIMEOUT",
                   {{nullptr, 60},
                    {"", 60},
                    {" \t", 60},
                    {"30", 30},
                    {" 15 ", 15},
                    {"3600", 3600},
                    {"1", 1},
                    {"0", 60, error("0")},
                    {"3601", 60, error("3601")},
                    {"15s", 60, error("15s")},
                    {"+7", 60, error("+7")},
                    {"-5", 60, error("-5")},
                    {"abc", 60, error("abc")},
                    {"4294967326", 60, error("4294967326")}},
                   [](const Settings& s) { return s.httpTimeoutSeconds; });
}

TEST(ReadSettingsTest, TheBusyTimeOutIsZeroToTenMinutes) {
  expectEach<int32_t>(
      "ORBILOGE_DB_BUSY_TIMEOUT_MS",
      {{nullptr, 5000},
       {"", 5000},
       {"0", 0},
       {"250", 250},
       {" 250 ", 250},
       {"600000", 600000},
       {"600001", 5000,
        "réglage ORBILOGE_DB_BUSY_TIMEOUT_MS : valeur [600001] incomprise, attendu : un nombre "
        "entier de 0 à 600000"},
       {"-5", 5000,
        "réglage ORBILOGE_DB_BUSY_TIMEOUT_MS : valeur [-5] incomprise, attendu : un nombre "
        "entier de 0 à 600000"}},
      [](const Settings& s) { return s.busyTimeoutMs; });
}

TEST(ReadSettingsTest, PassesAreOneToABillionAndNoneMeansEndless) {
  const std::optional<int64_t> endless;
  const char* kAbc =
      "réglage ORBILOGE_PASSES : valeur [abc] incomprise, attendu : un nombre entier de 1 à "
      "1000000000";
  expectEach<std::optional<int64_t>>(
      "ORBILOGE_PASSES",
      {{nullptr, endless},
       {"", endless},
       {"1", 1},
       {" 2", 2},
       {"2\r\n", 2},
       {"1000000000", 1000000000},
       {"abc", endless, kAbc},
       {"0", endless,
        "réglage ORBILOGE_PASSES : valeur [0] incomprise, attendu : un nombre entier de 1 à "
        "1000000000"},
       {"1000000001", endless,
        "réglage ORBILOGE_PASSES : valeur [1000000001] incomprise, attendu : un nombre entier de "
        "1 à 1000000000"},
       // A control character inside a value is shown as "?".
       {"2\x1b[2J", endless,
        "réglage ORBILOGE_PASSES : valeur [2?[2J] incomprise, attendu : un nombre entier de 1 à "
        "1000000000"}},
      [](const Settings& s) { return s.passes; });
}

TEST(ReadSettingsTest, TheDryRunIsAYesOrANo) {
  const char* kExpected = "attendu : 1, oui, yes, true, 0, non, no ou false";
  expectEach<bool>(
      "ORBILOGE_DRY_RUN",
      {{nullptr, false},
       {"", false},
       {"1", true},
       {" oui ", true},
       {"TRUE", true},
       {"0", false},
       {"Non", false},
       {"false", false},
       {"01", false,
        std::string("réglage ORBILOGE_DRY_RUN : valeur [01] incomprise, ") + kExpected},
       {"vrai", false,
        std::string("réglage ORBILOGE_DRY_RUN : valeur [vrai] incomprise, ") + kExpected}},
      [](const Settings& s) { return s.dryRun; });
}

TEST(ReadSettingsTest, TheColourIsOneOfThreeWords) {
  for (const char* good : {"auto", "always", "never", " never "}) {
    ScopedFakeEnv scoped;
    scoped.fake.settings["ORBILOGE_COLOR"] = good;
    EXPECT_TRUE(readSettings().errors.empty()) << good;
  }
  for (const char* bad : {"jamais", "Always", "1"}) {
    ScopedFakeEnv scoped;
    scoped.fake.settings["ORBILOGE_COLOR"] = bad;
    const Settings settings = readSettings();
    ASSERT_EQ(settings.errors.size(), 1u) << bad;
    EXPECT_EQ(settingErrorText(settings.errors[0]),
              std::string("réglage ORBILOGE_COLOR : valeur [") + bad +
                  "] incomprise, attendu : auto, always ou never");
  }
}

TEST(ReadSettingsTest, TextsLoseTheBlanksAroundThemAndHoldNoControlCharacter) {
  expectEach<std::string>("ORBILOGE_ODBC_DRIVER",
                          {{nullptr, ""},
                           {"", ""},
                           {" \t\r\n", ""},
                           {" Microsoft Access Driver (*.mdb) ", "Microsoft Access Driver (*.mdb)"},
                           {"\tPilote\r\n", "Pilote"},
                           {"Pilote  de test", "Pilote  de test"},
                           {"Pilote\x01", "",
                            "réglage ORBILOGE_ODBC_DRIVER : valeur [Pilote?] incomprise, attendu : "
                            "un texte UTF-8 sans caractère de contrôle"}},
                          [](const Settings& s) { return s.odbcDriver; });
  expectEach<std::string>(
      "ORBILOGE_LOG_FILE",
      {{" C:\\Orbiloge\\journal é.log ", "C:\\Orbiloge\\journal é.log"},
       {"C:\\Donn\xE9"
        "es\\journal.log",
        "",
        "réglage ORBILOGE_LOG_FILE : valeur [C:\\Donn?es\\journal.log] incomprise, attendu : un "
        "texte UTF-8 sans caractère de contrôle"}},
      [](const Settings& s) { return s.logFile; });
}

TEST(ReadSettingsTest, ASecretNeverShowsInAnError) {
  expectEach<std::string>("ORBILOGE_DB_PASSWORD",
                          {{" a b ", "a b"},
                           {"S3cret\r\n", "S3cret"},
                           {"S3\x02"
                            "cret",
                            "",
                            "réglage ORBILOGE_DB_PASSWORD : valeur [****] incomprise, attendu : "
                            "un texte UTF-8 sans caractère de contrôle"}},
                          [](const Settings& s) { return s.dbPassword; });
  expectEach<std::string>(
      "ORBILOGE_SHOP_HOST",
      {{" https://orbiloge:S3cret@boutique.fr/ ", "https://orbiloge:S3cret@boutique.fr"},
       {"https://orbiloge:S3\x7f"
        "cret@boutique.fr\t\x1b",
        "",
        "réglage ORBILOGE_SHOP_HOST : valeur [https://****@boutique.fr\t?] incomprise, attendu : "
        "un texte UTF-8 sans caractère de contrôle"}},
      [](const Settings& s) { return s.shop.baseUrl; });
}

TEST(ReadSettingsTest, TheLogLimitIsZeroOrFromAHundredThousandBytesToTwoBillion) {
  const auto error = [](const char* shown) {
    return format(
        "réglage ORBILOGE_LOG_MAX : valeur [%s] incomprise, attendu : 0 (sans limite) ou un "
        "nombre entier de 100000 à 2000000000",
        shown);
  };
  expectEach<int64_t>("ORBILOGE_LOG_MAX",
                      {{nullptr, 0},
                       {"", 0},
                       {"0", 0},
                       {"100000", 100000},
                       {" 10000000 ", 10000000},
                       {"2000000000", 2000000000},
                       {"1", 0, error("1")},
                       {"99999", 0, error("99999")},
                       {"2000000001", 0, error("2000000001")},
                       {"10 Mo", 0, error("10 Mo")},
                       {"-1", 0, error("-1")}},
                      [](const Settings& s) { return s.logMaxBytes; });
}

TEST(ReadSettingsTest, AProxyIsAnHttpAddressWithAPasswordOnlyOverHttps) {
  const char* kScheme = "attendu : une adresse http://hôte:port ou https://hôte:port";
  const char* kClear =
      "attendu : https:// devant un nom et un mot de passe, qui partiraient en clair en http://";
  expectEach<std::string>(
      "ORBILOGE_PROXY",
      {{nullptr, ""},
       {" ", ""},
       {" http://proxy.exemple.fr:3128 ", "http://proxy.exemple.fr:3128"},
       {"proxy.exemple.fr:3128", "proxy.exemple.fr:3128"},
       {"https://jean:S3cret@proxy.exemple.fr:3129", "https://jean:S3cret@proxy.exemple.fr:3129"},
       {"http://jean@proxy.exemple.fr:3128", "http://jean@proxy.exemple.fr:3128"},
       // Over http to this machine, as for the shop.
       {"http://jean:S3cret@127.0.0.1:3128", "http://jean:S3cret@127.0.0.1:3128"},
       {"http://jean:S3cret@proxy.exemple.fr:3128", "",
        std::string("réglage ORBILOGE_PROXY : valeur [http://jean:****@proxy.exemple.fr:3128] "
                    "incomprise, ") +
            kClear},
       {"jean:S3cret@proxy.exemple.fr:3128", "",
        std::string("réglage ORBILOGE_PROXY : valeur [jean:****@proxy.exemple.fr:3128] "
                    "incomprise, ") +
            kClear},
       {"socks5://jean:S3cret@proxy.exemple.fr:1080", "",
        std::string("réglage ORBILOGE_PROXY : valeur [socks5://jean:****@proxy.exemple.fr:1080] "
                    "incomprise, ") +
            kScheme},
       {"https://jean:S3\x01"
        "cret@proxy.exemple.fr",
        "",
        "réglage ORBILOGE_PROXY : valeur [https://jean:****@proxy.exemple.fr] incomprise, "
        "attendu : un texte UTF-8 sans caractère de contrôle"}},
      [](const Settings& s) { return s.proxy; });
}

// The defaults are the settings' alone: the options below take them.
TEST(ShopOptionsTest, CarryEachSettingOrItsDefault) {
  ScopedFakeEnv scoped;
  EXPECT_EQ(shopOptions(readSettings()).timeoutSeconds, 60);
  EXPECT_EQ(dbOpenOptions(readSettings()).busyTimeoutMs, 5000);
  scoped.fake.settings["ORBILOGE_HTTP_TIMEOUT"] = "15";
  scoped.fake.settings["ORBILOGE_DB_BUSY_TIMEOUT_MS"] = "0";
  scoped.fake.settings["ORBILOGE_SHOP_HOST"] = "shop.example:8080";
  const ShopOptions shop = shopOptions(readSettings());
  EXPECT_EQ(shop.timeoutSeconds, 15);
  EXPECT_EQ(shop.address.baseUrl, "http://shop.example:8080");
  EXPECT_EQ(dbOpenOptions(readSettings()).busyTimeoutMs, 0);
}

TEST(ShopOptionsTest, CarryTheProxy) {
  ScopedFakeEnv scoped;
  scoped.fake.settings["ORBILOGE_PROXY"] = "http://proxy.exemple.fr:3128";
  EXPECT_EQ(shopOptions(readSettings()).proxy, "http://proxy.exemple.fr:3128");
}

TEST(ReadSettingsTest, EveryValueNotUnderstoodIsListedInTheOrderOfTheSettings) {
  ScopedFakeEnv scoped;
  scoped.fake.settings = {{"ORBILOGE_COLOR", "jamais"},
                          {"ORBILOGE_PASSES", "abc"},
                          {"ORBILOGE_HTTP_TIMEOUT", "abc"},
                          {"ORBILOGE_DB_BUSY_TIMEOUT_MS", "-5"},
                          {"ORBILOGE_DRY_RUN", "true"}};
  const Settings settings = readSettings();
  std::vector<std::string> names;
  for (const SettingError& error : settings.errors) names.push_back(error.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ORBILOGE_HTTP_TIMEOUT", "ORBILOGE_DB_BUSY_TIMEOUT_MS",
                                             "ORBILOGE_PASSES", "ORBILOGE_COLOR"}));
  EXPECT_TRUE(settings.dryRun);
}

TEST(ReadSettingsTest, TheEnvironmentComesBeforeTheSettingsFile) {
  ScopedFakeEnv scoped;
  scoped.fake.putSettingsFile({true, "",
                               "[orbiloge]\nORBILOGE_SHOP_HOST=127.0.0.1:8080\n"
                               "ORBILOGE_PASSES=2\nORBILOGE_DRY_RUN=oui\n"
                               "ORBILOGE_DB_PASSWORD=du fichier\n"});
  scoped.fake.settings["ORBILOGE_DB_PASSWORD"] = "de l'environnement";
  // Empty in the environment: not set there, so the file's value counts.
  scoped.fake.settings["ORBILOGE_DRY_RUN"] = " ";
  const Settings settings = readSettings();
  EXPECT_EQ(settings.shop.baseUrl, "http://127.0.0.1:8080");
  EXPECT_EQ(settings.passes, std::optional<int64_t>(2));
  EXPECT_EQ(settings.dbPassword, "de l'environnement");
  EXPECT_TRUE(settings.dryRun);
  EXPECT_TRUE(settings.errors.empty());
}

TEST(ReadSettingsTest, KeepsTheSettingsFileAndTheColourChosen) {
  ScopedFakeEnv scoped;
  EXPECT_EQ(readSettings().file.path, "");
  EXPECT_EQ(readSettings().colour, ColourChoice::kAuto);
  scoped.fake.putSettingsFile({true, "", "[orbiloge]\nORBILOGE_COLOR=never\nnonsense\n"});
  const Settings settings = readSettings();
  EXPECT_EQ(settings.file.path, FakeEnv::kSettingsFilePath);
  EXPECT_EQ(settings.file.ignored.size(), 1u);
  EXPECT_EQ(settings.colour, ColourChoice::kNever);
  scoped.fake.settings["ORBILOGE_COLOR"] = "always";
  EXPECT_EQ(readSettings().colour, ColourChoice::kAlways);
  scoped.fake.settings["ORBILOGE_COLOR"] = "Always";
  EXPECT_EQ(readSettings().colour, ColourChoice::kAuto);
}

TEST(ReportSettingsFileProblems, PrintsEachInRedAndNothingForAGoodFile) {
  ScopedFakeEnv env;
  reportSettingsFileProblems(SettingsFile{});
  EXPECT_EQ(env.fake.out, "");

  SettingsFile file;
  file.path = "/opt/orbiloge/orbiloge.ini";
  file.found = true;
  file.problem = "Permission denied";
  file.ignored = {{3, "réglage inconnu ORBILOGE_SHOP_HOTS"}, {12, "hors de la section [orbiloge]"}};
  reportSettingsFileProblems(file);
  EXPECT_EQ(env.fake.out,
            "<12>ERROR: fichier de réglages [/opt/orbiloge/orbiloge.ini] illisible : accès "
            "refusé (Permission denied)\n<15>"
            "<12>ERROR: orbiloge.ini ligne 3 ignorée : réglage inconnu ORBILOGE_SHOP_HOTS\n<15>"
            "<12>ERROR: orbiloge.ini ligne 12 ignorée : hors de la section [orbiloge]\n<15>");
}

}  // namespace
}  // namespace orbiloge

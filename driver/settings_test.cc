#include "driver/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

// One setting's text (nullptr: not set at all), and what readSettings makes
// of it.
template <typename T>
struct Case {
  const char* text;
  T expected;
};

template <typename T, typename Field>
void expectEach(const char* name, const std::vector<Case<T>>& cases, Field field) {
  for (const Case<T>& c : cases) {
    ScopedFakeEnv scoped;
    if (c.text != nullptr) scoped.fake.settings[name] = c.text;
    EXPECT_EQ(field(readSettings()), c.expected)
        << name << "=" << (c.text != nullptr ? c.text : "(unset)");
  }
}

TEST(ReadSettingsTest, TheHttpTimeOutIsReadAtoiStyleAndOnlyAPositiveNumberCounts) {
  expectEach<long>("ORBILOGE_HTTP_TIMEOUT",
                   {{nullptr, 60},
                    {"", 60},
                    {"30", 30},
                    {" 15", 15},
                    {"15s", 15},
                    {"+7", 7},
                    {"0", 60},
                    {"-5", 60},
                    {"abc", 60},
                    // atoi wraps past 32 bits: 2^32 + 30.
                    {"4294967326", 30}},
                   [](const Settings& s) { return s.httpTimeoutSeconds; });
}

TEST(ReadSettingsTest, TheBusyTimeOutIsAPlainWholeNumberUpToInt32Max) {
  expectEach<int32_t>("ORBILOGE_DB_BUSY_TIMEOUT_MS",
                      {{nullptr, kDefaultBusyTimeoutMs},
                       {"", kDefaultBusyTimeoutMs},
                       {"0", 0},
                       {"250", 250},
                       {"007", 7},
                       {"2147483647", 2147483647},
                       {"2147483648", kDefaultBusyTimeoutMs},
                       {"99999999999999999999", kDefaultBusyTimeoutMs},
                       {"+250", kDefaultBusyTimeoutMs},
                       {"-1", kDefaultBusyTimeoutMs},
                       {" 250", kDefaultBusyTimeoutMs},
                       {"250 ", kDefaultBusyTimeoutMs},
                       {"2.5", kDefaultBusyTimeoutMs},
                       {"1e3", kDefaultBusyTimeoutMs}},
                      [](const Settings& s) { return s.busyTimeoutMs; });
}

TEST(ReadSettingsTest, OnlyAPlainPositiveWholeNumberLimitsThePasses) {
  const std::optional<int64_t> endless;
  expectEach<std::optional<int64_t>>("ORBILOGE_PASSES",
                                     {{nullptr, endless},
                                      {"", endless},
                                      {"1", 1},
                                      {"3", 3},
                                      {"9223372036854775807", INT64_MAX},
                                      {"9223372036854775808", endless},
                                      {"0", endless},
                                      {"-1", endless},
                                      {"+2", endless},
                                      {" 2", endless},
                                      {"2x", endless},
                                      {"abc", endless}},
                                     [](const Settings& s) { return s.passes; });
}

TEST(ReadSettingsTest, OnlyTheValueOneMakesADryRun) {
  expectEach<bool>("ORBILOGE_DRY_RUN",
                   {{nullptr, false},
                    {"", false},
                    {"0", false},
                    {"yes", false},
                    {" 1", false},
                    {"1 ", false},
                    {"true", false},
                    {"01", false},
                    {"1", true}},
                   [](const Settings& s) { return s.dryRun; });
}

TEST(ReadSettingsTest, TheOdbcDriverLosesTheBlanksAroundIt) {
  expectEach<std::string>("ORBILOGE_ODBC_DRIVER",
                          {{nullptr, ""},
                           {"", ""},
                           {" \t\r\n", ""},
                           {" Microsoft Access Driver (*.mdb) ", "Microsoft Access Driver (*.mdb)"},
                           {"\tPilote\r\n", "Pilote"},
                           {"Pilote  de test", "Pilote  de test"}},
                          [](const Settings& s) { return s.odbcDriver; });
}

TEST(ReadSettingsTest, TextsAreTakenAsWritten) {
  for (const char* name : {"ORBILOGE_SHOP_HOST", "ORBILOGE_DB_PASSWORD", "ORBILOGE_LOG_FILE"}) {
    const auto field = [name](const Settings& s) {
      const std::string n(name);
      return n == "ORBILOGE_SHOP_HOST"     ? s.shopHost
             : n == "ORBILOGE_DB_PASSWORD" ? s.dbPassword
                                           : s.logFile;
    };
    expectEach<std::string>(name, {{nullptr, ""}, {"", ""}, {" a b/ ", " a b/ "}}, field);
  }
}

TEST(ReadSettingsTest, TheEnvironmentComesBeforeTheSettingsFile) {
  ScopedFakeEnv scoped;
  scoped.fake.file.found = true;
  scoped.fake.file.values = {{"ORBILOGE_SHOP_HOST", "127.0.0.1:8080"},
                             {"ORBILOGE_PASSES", "2"},
                             {"ORBILOGE_DB_PASSWORD", "du fichier"}};
  scoped.fake.settings["ORBILOGE_DB_PASSWORD"] = "de l'environnement";
  const Settings settings = readSettings();
  EXPECT_EQ(settings.shopHost, "127.0.0.1:8080");
  EXPECT_EQ(settings.passes, std::optional<int64_t>(2));
  EXPECT_EQ(settings.dbPassword, "de l'environnement");
}

}  // namespace
}  // namespace orbiloge

#include "driver/command_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace orbiloge {
namespace {

TEST(DaysBackValueTest, DigitsOnlyFromZeroTo366) {
  const struct {
    const char* text;
    std::optional<int32_t> days;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"007", 7},
      {"366", 366},
      {"367", {}},
      {"60000", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"-1", {}},
      {"+2", {}},
      {" 2", {}},
      {"2 ", {}},
      {"abc", {}},
      {"7jours", {}},
      {"1e2", {}},
      {"2.0", {}},
      {"\xD9\xA3", {}},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& c : cases) EXPECT_EQ(daysBackValue(c.text), c.days) << c.text;
}

TEST(WaitValueTest, DigitsWithASignANegativeOneWaitsNothing) {
  const struct {
    const char* text;
    std::optional<uint32_t> wait;
  } cases[] = {
      {"0", 0u},
      {"1000", 1000u},
      {"+250", 250u},
      {"86400000", 86400000u},
      {"86400001", {}},
      {"4294967295", {}},
      {"99999999999999999999999", {}},
      {"-1", 0u},
      {"-0", 0u},
      {"-2147483648", 0u},
      {"-99999999999999999999999", 0u},
      {"", {}},
      {"-", {}},
      {"+", {}},
      {"--1", {}},
      {"+-1", {}},
      {" 10", {}},
      {"10 ", {}},
      {"abc", {}},
      {"250ms", {}},
      {"-5s", {}},
      {"1e3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(waitValue(c.text), c.wait) << c.text;
}

CommandLine read(std::vector<std::string> args) {
  args.insert(args.begin(), "orbiloge");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return readCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(ReadCommandLineTest, TheModeFollowsTheArguments) {
  using Mode = CommandLine::Mode;
  const struct {
    std::vector<std::string> args;
    Mode mode;
    bool verbose;
  } cases[] = {
      {{}, Mode::kUsage, false},
      {{"db"}, Mode::kUsage, false},
      {{"db", "3"}, Mode::kUsage, false},
      {{"db", "3", "0"}, Mode::kPoll, false},
      {{"db", "3", "0", "non"}, Mode::kPoll, true},
      {{"db", "3", "0", "v", "w"}, Mode::kPoll, false},
      {{"--check"}, Mode::kUsage, false},
      {{"--check", "db"}, Mode::kCheck, false},
      {{"--check", "db", "extra"}, Mode::kUsage, false},
      {{"--check", "db", "3", "0"}, Mode::kUsage, false},
      {{"--status"}, Mode::kUsage, false},
      {{"--status", "db"}, Mode::kStatus, false},
      {{"--status", "db", "extra"}, Mode::kUsage, false},
  };
  for (const auto& c : cases) {
    const CommandLine line = read(c.args);
    EXPECT_EQ(line.mode, c.mode) << c.args.size();
    EXPECT_EQ(line.verbose, c.verbose) << c.args.size();
    EXPECT_EQ(line.error, "") << c.args.size();
  }
  const CommandLine check = read({"--check", "/data/corvala.mdb"});
  EXPECT_EQ(check.databasePath, "/data/corvala.mdb");
  const CommandLine poll = read({"/data/corvala.mdb", "7", "-5", "v"});
  EXPECT_EQ(poll.databasePath, "/data/corvala.mdb");
  EXPECT_EQ(poll.daysBack, 7);
  EXPECT_EQ(poll.waitMilliseconds, 0u);
}

TEST(ReadCommandLineTest, AnArgumentNotUnderstoodIsNamedInOneLine) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"db", "abc", "0"}, "ERROR: argument <jours> [abc] : nombre entier de 0 à 366 attendu\n"},
      // Days and wait swapped: the days are said, the one line only.
      {{"db", "60000", "1"},
       "ERROR: argument <jours> [60000] : nombre entier de 0 à 366 attendu\n"},
      {{"db", "3", "abc"},
       "ERROR: argument <attente ms> [abc] : nombre entier jusqu'à 86400000 attendu\n"},
      {{"db", "3", "86400001", "v"},
       "ERROR: argument <attente ms> [86400001] : nombre entier jusqu'à 86400000 attendu\n"},
      // A control character never reaches the console.
      {{"db", "3\x1b[2J", "0"},
       "ERROR: argument <jours> [3?[2J] : nombre entier de 0 à 366 attendu\n"},
  };
  for (const auto& c : cases) {
    const CommandLine line = read(c.args);
    EXPECT_EQ(line.mode, CommandLine::Mode::kUsage) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
}

// Whatever place a connection string or an address is typed in, what the
// program says of the arguments never holds its password.
TEST(ReadCommandLineTest, NoArgumentIsShownWithItsPassword) {
  const std::string odbc = "odbc:Driver=SQLite3;Database=/data/x.db;PWD=s3cret;";
  const std::string shownOdbc = "odbc:Driver=SQLite3;Database=/data/x.db;PWD=***;";
  const std::string days = "ERROR: argument <jours> [%s] : nombre entier de 0 à 366 attendu\n";
  const std::string wait =
      "ERROR: argument <attente ms> [%s] : nombre entier jusqu'à 86400000 attendu\n";
  const struct {
    std::vector<std::string> args;
    std::string error;  // "": the line is read, nothing to say
  } cases[] = {
      {{"db", odbc, "0"}, format(days.c_str(), shownOdbc.c_str())},
      {{"db", "0", odbc}, format(wait.c_str(), shownOdbc.c_str())},
      {{"db", "0", "1", odbc}, ""},
      {{"db", "0", "1", "v", odbc}, ""},
      // An option the program does not know is taken for the database.
      {{"--reimprt", odbc, "0"}, format(days.c_str(), shownOdbc.c_str())},
      {{"--reimprt", odbc, "0", "0"}, format(days.c_str(), shownOdbc.c_str())},
      {{"--reimport", "db", odbc},
       "ERROR: argument <commande> [" + shownOdbc + "] : numéro de commande Wix ou tout attendu\n"},
      {{"--reimport", odbc, "tout"}, ""},
      {{"db", "Pwd={s3;cret};DSN=x", "0"}, format(days.c_str(), "Pwd=***;DSN=x")},
      {{"db", "1", "ODBC:DSN=x;Password=s3cret"}, format(wait.c_str(), "ODBC:DSN=x;Password=***")},
      {{"db", "https://alice:s3cret@127.0.0.1/", "0"},
       format(days.c_str(), "https://alice:***@127.0.0.1/")},
      {{"db", "0", "alice:s3cret@127.0.0.1:8080"},
       format(wait.c_str(), "alice:***@127.0.0.1:8080")},
      // The database and the words after the wait are never shown.
      {{odbc, "x", "0", odbc}, format(days.c_str(), "x")},
      {{odbc, "0", "x", odbc, odbc}, format(wait.c_str(), "x")},
      {{"--check", odbc}, ""},
      {{"--check", odbc, odbc}, ""},
  };
  for (const auto& c : cases) {
    const CommandLine line = read(c.args);
    EXPECT_EQ(line.error, c.error) << c.args[1];
    EXPECT_EQ(line.error.find("s3"), std::string::npos) << line.error;
  }
}

// "--reimport <database> <order | tout>": exactly two more arguments.
TEST(ReadCommandLineTest, ReimportTakesADatabaseAndAnOrderOrTout) {
  const struct {
    std::vector<std::string> args;
    CommandLine::Mode mode;
    std::optional<uint32_t> order;
  } cases[] = {
      {{"--reimport", "base.db", "5001"}, CommandLine::Mode::kReimport, 5001u},
      {{"--reimport", "base.db", "4294967295"}, CommandLine::Mode::kReimport, 4294967295u},
      {{"--reimport", "base.db", "tout"}, CommandLine::Mode::kReimport, std::nullopt},
      {{"--reimport", "base.db", "TOUT"}, CommandLine::Mode::kReimport, std::nullopt},
      {{"--reimport", "base.db", "0"}, CommandLine::Mode::kUsage, std::nullopt},
      {{"--reimport", "base.db", "4294967296"}, CommandLine::Mode::kUsage, std::nullopt},
      {{"--reimport", "base.db", "-5"}, CommandLine::Mode::kUsage, std::nullopt},
      {{"--reimport", "base.db"}, CommandLine::Mode::kUsage, std::nullopt},
      {{"--reimport", "base.db", "5001", "v"}, CommandLine::Mode::kUsage, std::nullopt},
  };
  for (const auto& c : cases) {
    const CommandLine line = read(c.args);
    EXPECT_EQ(line.mode, c.mode) << c.args.back();
    EXPECT_EQ(line.reimportOrder, c.order) << c.args.back();
    if (line.mode == CommandLine::Mode::kReimport) {
      EXPECT_EQ(line.databasePath, "base.db");
    }
  }
}

}  // namespace
}  // namespace orbiloge

/*
 * Drives parsePerformanceLabel and labelVerdictLine together. Each case is parsed under a faked
 * clock, then its status, key and verdict line are checked against the expected ones. The tables
 * cover the shop's label forms, the order in which month names are matched, the past cutoff to the
 * minute, unreadable forms, impossible dates and times, digit runs too long for 32 bits, a broken
 * clock and years outside 100..9999. The year of every key comes from the creation stamp, so
 * expected keys depend on the `created` column as much as on the label.
 */
#include "import/label_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

// Creation month 11: a label month before November moves to 2025, while November and December stay
// in 2024, e.g. "Le 5 Mai" gives "#05/05/2025 09:05:00#".
constexpr char kCreated[] = "2024-11-20T10:00:00.000Z";
// Must match the 1042 written into errorLine and warningLine, or every refused case fails on its
// line.
constexpr uint32_t kOrder = 1042;

// Names the status so that a mismatch prints readably through EXPECT_STREQ; "?" is reached only by
// a value outside the enum.
const char* statusName(LabelStatus status) {
  switch (status) {
    case LabelStatus::Accepted:
      return "Accepted";
    case LabelStatus::Past:
      return "Past";
    case LabelStatus::Unreadable:
      return "Unreadable";
  }
  return "?";
}

// The expected lines are spelled out here rather than built with labelVerdictLine's own format
// string.
std::string errorLine(const std::string& label) {
  return "ERROR:Date/heure [" + label + "] invalide pour commande 1042\n";
}
std::string warningLine(const std::string& label) {
  return "WARNING:Date/heure [" + label + "] révolue pour commande 1042\n";
}

// An Unreadable case carries "" as its key, and the runner then checks that the outcome's key is
// empty.
struct Case {
  const char* label;
  const char* created;
  LabelStatus status;
  const char* key;  // when Accepted or Past
};

// Runs every case at 12 November 2024 18:00 and checks outcome, key and the
// line of its verdict (the message of a refused label, nothing otherwise).
// The parser itself prints nothing.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Each case builds its own fake, so fake.out holds only what this case's parse printed.
    ScopedFakeEnv scoped;
    // The 30 seconds are ignored: the comparison with now stops at the minute, so a performance at
    // 18:00 is not past.
    scoped.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0, 30);
    const LabelOutcome outcome = parsePerformanceLabel(c.label, c.created, localNow());
    SCOPED_TRACE(std::string(c.label) + " created " + c.created);
    EXPECT_STREQ(statusName(outcome.status), statusName(c.status));
    EXPECT_EQ(scoped.fake.out, "");
    const std::string line = labelVerdictLine(outcome.status, c.label, kOrder);
    switch (c.status) {
      case LabelStatus::Accepted:
        EXPECT_EQ(outcome.key, c.key);
        EXPECT_EQ(line, "");
        break;
      case LabelStatus::Past:
        EXPECT_EQ(outcome.key, c.key);
        EXPECT_EQ(line, warningLine(c.label));
        break;
      case LabelStatus::Unreadable:
        EXPECT_EQ(outcome.key, "");
        EXPECT_EQ(line, errorLine(c.label));
        break;
    }
  }
}

constexpr LabelStatus kOk = LabelStatus::Accepted;
constexpr LabelStatus kPast = LabelStatus::Past;
constexpr LabelStatus kBad = LabelStatus::Unreadable;

TEST(LabelParserTest, ReadsShopLabels) {
  // The minute is read atoi-style from just after "H", so "20H 7" gives 7, a bare "20H" gives 0
  // and trailing text such as "(complet)" is ignored. A stamp of only "2025" has no month to
  // compare with, and the year stays 2025.
  runCases({
      {"Le 12 Octobre à 20H30", kCreated, kOk, "#10/12/2025 20:30:00#"},
      {"le 12 octobre à 20H30", kCreated, kOk, "#10/12/2025 20:30:00#"},
      {"12 Novembre à 20H30", kCreated, kOk, "#11/12/2024 20:30:00#"},
      {"Le 12 NOVEMBRE à 20H30", kCreated, kOk, "#11/12/2024 20:30:00#"},
      {"Le 5 Mai à 9H05", kCreated, kOk, "#05/05/2025 09:05:00#"},
      {"Le 12 Novembre à 20H", kCreated, kOk, "#11/12/2024 20:00:00#"},
      {"Le 12 Novembre à 20H30 (complet)", kCreated, kOk, "#11/12/2024 20:30:00#"},
      {"Le 12 Novembre à 20H 7", kCreated, kOk, "#11/12/2024 20:07:00#"},
      {"Le 012 Novembre à 020H30", kCreated, kOk, "#11/12/2024 20:30:00#"},
      {"Le 14 FÉVRIER à 20H30", kCreated, kOk, "#02/14/2025 20:30:00#"},
      {"Le 14 février à 20H30", kCreated, kOk, "#02/14/2025 20:30:00#"},
      {"Le 15 AOÛT à 21H00", kCreated, kOk, "#08/15/2025 21:00:00#"},
      {"Le 15 août à 21H00", kCreated, kOk, "#08/15/2025 21:00:00#"},
      {"Le 24 DÉCEMBRE à 19H00", kCreated, kOk, "#12/24/2024 19:00:00#"},
      {"Le 24 Décembre à 19H00", kCreated, kOk, "#12/24/2024 19:00:00#"},
      {"Le 1 Janvier à 0H00", kCreated, kOk, "#01/01/2025 00:00:00#"},
      {"Le 3 Juillet à 20H30", kCreated, kOk, "#07/03/2025 20:30:00#"},
      {"Le 3 Juin à 20H30", kCreated, kOk, "#06/03/2025 20:30:00#"},
      {"Le 3 Septembre à 20H30", kCreated, kOk, "#09/03/2025 20:30:00#"},
      // The year follows the creation month: an equal month keeps it.
      {"Le 30 Novembre à 20H30", "2025-11-02T08:00:00.000Z", kOk, "#11/30/2025 20:30:00#"},
      {"Le 30 Octobre à 20H30", "2025-11-02T08:00:00.000Z", kOk, "#10/30/2026 20:30:00#"},
      {"Le 12 Novembre à 20H30", "2025", kOk, "#11/12/2025 20:30:00#"},
  });
}

TEST(LabelParserTest, MonthNamesAreTriedOnceEachInCalendarOrder) {
  // "Jui" is refused because nameAt needs every character of "juin" or "juillet".
  runCases({
      // A later name right after a matched one is matched too.
      {"Le 5 MaiJuin à 20H00", kCreated, kOk, "#06/05/2025 20:00:00#"},
      {"Le 5 MarsAvril à 20H00", kCreated, kOk, "#04/05/2025 20:00:00#"},
      // An earlier name after a later one has had its try already.
      {"Le 5 AvrilMars à 20H00", kCreated, kBad, ""},
      {"Le 5 Jui à 20H00", kCreated, kBad, ""},
  });
}

TEST(LabelParserTest, RefusesPastPerformancesToTheMinute) {
  // An empty stamp gives year 0, and the past check returns Past with key "#11/12/0000 ...", since
  // it runs before the year range check.
  runCases({
      {"Le 12 Novembre à 17H59", kCreated, kPast, "#11/12/2024 17:59:00#"},
      {"Le 12 Novembre à 18H00", kCreated, kOk, "#11/12/2024 18:00:00#"},
      {"Le 11 Novembre à 23H00", kCreated, kPast, "#11/11/2024 23:00:00#"},
      {"Le 12 Novembre à 20H30", "", kPast, "#11/12/0000 20:30:00#"},
      {"Le 12 Novembre à 20H30", "2023-11-20T10:00:00.000Z", kPast, "#11/12/2023 20:30:00#"},
  });
  runCases({
      {"Le 12 Novembre à 17H59", kCreated, kPast, "#11/12/2024 17:59:00#"},
      {"Le 12 Novembre à 20H30", "", kPast, "#11/12/0000 20:30:00#"},
  });
}

TEST(LabelParserTest, ReportsUnreadableLabelsInEveryMode) {
  // Only "Le " and "le " are skipped, a single blank must follow the day, " à " must follow the
  // month, and "H" must be a capital. Latin-1 bytes decode to U+FFFD, which never matches "é".
  const std::vector<Case> cases = {
      {"LE 12 Novembre à 20H30", kCreated, kBad, ""},
      {"Le 1er Novembre à 20H30", kCreated, kBad, ""},
      {"Le 12  Novembre à 20H30", kCreated, kBad, ""},
      {"Le 12 Novembre 2024 à 20H30", kCreated, kBad, ""},
      {"Le 12 Novembre a 20H30", kCreated, kBad, ""},
      {"Le 12 Novembre à 20h30", kCreated, kBad, ""},
      {"Le 12 Novembre à H30", kCreated, kBad, ""},
      {"Le 12 Novembre à", kCreated, kBad, ""},
      {"Le 12 Novembre", kCreated, kBad, ""},
      {"Le 12", kCreated, kBad, ""},
      {"Le ", kCreated, kBad, ""},
      {"Le", kCreated, kBad, ""},
      {"Le 12 Brumaire à 20H30", kCreated, kBad, ""},
      {"Le 12 Nov\xE9mbre \xE0 20H30", kCreated, kBad, ""},  // Latin-1 bytes
  };
  runCases(cases);
}

TEST(LabelParserTest, RefusesDatesAndTimesThatDoNotExist) {
  // Leap years follow the Gregorian rule: with creation in March, February falls in the next year,
  // so 2028 and 2400 have a 29th while 2100 does not. The value 4294967308 is 2^32 + 12, which a
  // wrapping read would turn into day 12.
  runCases({
      {"Le 31 Février à 25H75", kCreated, kBad, ""},
      {"Le 31 Février à 20H00", kCreated, kBad, ""},
      {"Le 30 Février à 20H00", kCreated, kBad, ""},
      {"Le 29 Février à 20H00", kCreated, kBad, ""},  // 2025
      {"Le 29 Février à 20H00", "2027-03-01T10:00:00.000Z", kOk, "#02/29/2028 20:00:00#"},
      {"Le 29 Février à 20H00", "2099-03-01T10:00:00.000Z", kBad, ""},  // 2100
      {"Le 29 Février à 20H00", "2399-03-01T10:00:00.000Z", kOk, "#02/29/2400 20:00:00#"},
      {"Le 28 Février à 20H00", kCreated, kOk, "#02/28/2025 20:00:00#"},
      {"Le 0 Décembre à 20H00", kCreated, kBad, ""},
      {"Le 31 Décembre à 20H00", kCreated, kOk, "#12/31/2024 20:00:00#"},
      {"Le 32 Décembre à 20H00", kCreated, kBad, ""},
      {"Le 31 Avril à 20H00", kCreated, kBad, ""},
      {"Le 30 Avril à 20H00", kCreated, kOk, "#04/30/2025 20:00:00#"},
      {"Le 31 Janvier à 20H00", kCreated, kOk, "#01/31/2025 20:00:00#"},
      {"Le 12 Novembre à 23H59", kCreated, kOk, "#11/12/2024 23:59:00#"},
      {"Le 12 Novembre à 24H00", kCreated, kBad, ""},
      {"Le 12 Novembre à 20H60", kCreated, kBad, ""},
      {"Le 12 Novembre à 20H-5", kCreated, kBad, ""},
      // Digit runs beyond 32 bits never wrap into a plausible value.
      {"Le 4294967308 Novembre à 20H00", kCreated, kBad, ""},
      {"Le 12 Novembre à 4294967316H00", kCreated, kBad, ""},
      {"Le 12 Novembre à 20H4294967326", kCreated, kBad, ""},
      {"Le 99999999999999999999 Novembre à 20H00", kCreated, kBad, ""},
  });
}

TEST(LabelParserTest, NamesTheOrderAsAnUnsignedNumber) {
  ScopedFakeEnv scoped;
  scoped.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0);
  // "1er" puts a letter where the blank after the day must be, so this label is Unreadable.
  const LabelOutcome outcome = parsePerformanceLabel("Le 1er Mai à 20H00", kCreated, localNow());
  // The number is formatted as unsigned, so 4294967295 appears as is and never as -1.
  EXPECT_EQ(labelVerdictLine(outcome.status, "Le 1er Mai à 20H00", 4294967295u),
            "ERROR:Date/heure [Le 1er Mai à 20H00] invalide pour commande 4294967295\n");
}

TEST(LabelParserTest, NothingIsPastWhenTheClockCannotBeRead) {
  ScopedFakeEnv scoped;
  scoped.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0);
  // The header promises that no performance is past when now is not valid, so a date before the
  // faked clock is Accepted.
  scoped.fake.clockBroken = true;
  const LabelOutcome outcome =
      parsePerformanceLabel("Le 11 Novembre à 23H00", kCreated, localNow());
  EXPECT_EQ(outcome.status, LabelStatus::Accepted);
  EXPECT_EQ(outcome.key, "#11/11/2024 23:00:00#");
  EXPECT_EQ(scoped.fake.out, "");
}

// A key outside the years the database can hold would make the show query
// fail, and with it the import of the whole window on every pass.
TEST(LabelParserTest, RefusesYearsTheDatabaseCannotHold) {
  runCases({
      {"Le 1 Janvier à 0H00", "9999-12-31T23:59:59.999Z", kBad, ""},  // 10000
      {"Le 1 Décembre à 20H00", "9999-01-01T10:00:00.000Z", kOk, "#12/01/9999 20:00:00#"},
      {"Le 1 Janvier à 0H00", "9999-99T", kBad, ""},
  });
  ScopedFakeEnv scoped;
  scoped.fake.clockBroken = true;  // nothing is past, so year 99 reaches the check
  // "0099" gives year 99, and May is not before creation month 1, so the year stays 99 and falls
  // below 100.
  const LabelOutcome outcome = parsePerformanceLabel("Le 1 Mai à 20H00", "0099-01-01", localNow());
  EXPECT_EQ(outcome.status, LabelStatus::Unreadable);
}

}  // namespace
}  // namespace orbiloge

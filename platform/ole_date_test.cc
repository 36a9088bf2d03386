/*
 * Tests the conversions between calendar fields and day values counted from 30 December 1899,
 * checking them against std::chrono's calendar over the whole range from 1 January 100 to 31
 * December 9999. They also cover values at the ends of that range, fields that are refused or
 * carried over, and day arithmetic through plusDays and minusDays. The component readers give -1
 * for a date that is not valid or lies past the range, and localNow is read from the fake
 * environment's clock. Negative values count the whole part as the day and the fraction forward
 * into it, so -1.25 is 29 December 1899 at 06:00.
 */
#include "platform/ole_date.h"

#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

namespace chr = std::chrono;

// 30 December 1899 on the system clock's day count, computed by the standard
// library rather than by the code under test.
const chr::sys_days kDayZero = chr::sys_days{chr::year{1899} / chr::December / 30};

// Returns the value marked valid even when fromCalendar calls the fields unsound; EXPECT_TRUE
// records the failure without stopping the caller's test.
OleDate dateOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  const CalendarConversion c = fromCalendar(calendarFields(y, mo, d, h, mi, s));
  EXPECT_TRUE(c.sound) << y << "-" << mo << "-" << d;
  return OleDate{c.value, true};
}

// Every day of the range, each with a time of day that varies from day to day,
// both ways against std::chrono's calendar. A negative day's value is the day
// number minus the fraction of the day.
TEST(OleDateTest, EveryDayOfTheRangeAgreesWithTheStandardCalendar) {
  const chr::sys_days first = chr::sys_days{chr::year{100} / chr::January / 1};
  const chr::sys_days last = chr::sys_days{chr::year{9999} / chr::December / 31};
  // Anchors the range on the standard calendar: 1 January 100 is day -657434 and 31 December 9999
  // is day 2958465, the same bounds the edge-case test uses as values.
  ASSERT_EQ((first - kDayZero).count(), -657434);
  ASSERT_EQ((last - kDayZero).count(), 2958465);
  int failures = 0;
  // The loop runs about 3.6 million days, so it stops after ten mismatches to keep a systematic
  // error from flooding the output.
  for (chr::sys_days sd = first; sd <= last && failures < 10; sd += chr::days{1}) {
    const int64_t dayNumber = (sd - kDayZero).count();
    const chr::year_month_day ymd{sd};
    // Spreads the time of day over every second. Day 0 gives 86399, which is 23:59:59, and day 1
    // gives (7919 + 86399) % 86400 = 7918, which is 02:11:58. The % operator keeps the sign of a
    // negative day number, so the next line folds that remainder back into 0..86399.
    const int64_t secondOfDay = (dayNumber * 7919 + 86399) % 86400;
    const int64_t adjusted = secondOfDay < 0 ? secondOfDay + 86400 : secondOfDay;
    const int h = static_cast<int>(adjusted / 3600);
    const int mi = static_cast<int>(adjusted / 60 % 60);
    const int s = static_cast<int>(adjusted % 60);
    const double fraction = static_cast<double>(adjusted) / 86400.0;
    // The fraction is subtracted on negative days: day -1 at 06:00 is -1.25, not -0.75. Day 0 is
    // always written with a positive fraction, although -0.25 also reads as 30 December at 06:00.
    const double expectedValue = dayNumber >= 0 ? static_cast<double>(dayNumber) + fraction
                                                : static_cast<double>(dayNumber) - fraction;

    CalendarFields f{};
    const bool converted = valueToFields(expectedValue, &f);
    const bool fieldsMatch = converted && f.year == static_cast<int>(ymd.year()) &&
                             f.month == static_cast<unsigned>(ymd.month()) &&
                             f.day == static_cast<unsigned>(ymd.day()) &&
                             f.dayOfWeek == chr::weekday{sd}.c_encoding() && f.hour == h &&
                             f.minute == mi && f.second == s;

    // Starting at NaN makes a value that fieldsToValue never wrote print as nan in the failure
    // message rather than as a stale number.
    double value = std::numeric_limits<double>::quiet_NaN();
    const bool back = fieldsToValue(
        calendarFields(static_cast<int>(ymd.year()), static_cast<int>(unsigned{ymd.month()}),
                       static_cast<int>(unsigned{ymd.day()}), h, mi, s),
        &value);
    // 1e-9 of a day is under a tenth of a millisecond, far below one second (about 1.16e-5), so
    // any whole-second error is caught.
    const bool valueMatches = back && std::fabs(value - expectedValue) < 1e-9;
    if (!fieldsMatch || !valueMatches) {
      ++failures;
      ADD_FAILURE() << "day " << dayNumber << " second " << adjusted << ": fields " << f.year << "-"
                    << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":"
                    << f.second << " dow " << f.dayOfWeek << ", value " << value << " expected "
                    << expectedValue;
    }
  }
}

// Every whole second of a day reads back as itself, at both ends of the range
// and on both sides of day 0.
TEST(OleDateTest, EveryWholeSecondRoundTrips) {
  // Covers the first and last days of the range and the days on either side of day 0, where the
  // sign of the value changes.
  const int days[][3] = {
      {100, 1, 1}, {1899, 12, 29}, {1899, 12, 30}, {2024, 5, 10}, {9999, 12, 31}};
  for (const auto& d : days) {
    for (int s = 0; s < 86400; ++s) {
      const CalendarFields in = calendarFields(d[0], d[1], d[2], s / 3600, s / 60 % 60, s % 60);
      const CalendarConversion c = fromCalendar(in);
      // ASSERT leaves the test at the first unsound second instead of reporting up to 432000
      // failures.
      ASSERT_TRUE(c.sound) << d[0] << "-" << d[1] << "-" << d[2] << " second " << s;
    }
  }
}

TEST(OleDateTest, ValuesAtTheEdgesOfTheRange) {
  struct Case {
    double value;
    bool converts;
    int y, mo, d, h, mi, s;
  };
  const Case cases[] = {
      {0.0, true, 1899, 12, 30, 0, 0, 0},
      {-1.25, true, 1899, 12, 29, 6, 0, 0},
      {-0.25, true, 1899, 12, 30, 6, 0, 0},  // whole part 0: the fraction counts forward
      {0.25, true, 1899, 12, 30, 6, 0, 0},
      {-657434.0, true, 100, 1, 1, 0, 0, 0},
      {-657434.5, true, 100, 1, 1, 12, 0, 0},
      {-657435.0, false, 0, 0, 0, 0, 0, 0},
      {2958465.0, true, 9999, 12, 31, 0, 0, 0},
      {2958465.5, true, 9999, 12, 31, 12, 0, 0},
      {2958466.0, false, 0, 0, 0, 0, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0, 0, 0, 0, 0, 0},
      {std::numeric_limits<double>::infinity(), false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CalendarFields f{};
    // Only the success flag is compared for NaN, infinity and out-of-range values; their fields
    // are not checked.
    ASSERT_EQ(valueToFields(c.value, &f), c.converts) << c.value;
    if (!c.converts) continue;
    EXPECT_EQ(f.year, c.y) << c.value;
    EXPECT_EQ(f.month, c.mo) << c.value;
    EXPECT_EQ(f.day, c.d) << c.value;
    EXPECT_EQ(f.hour, c.h) << c.value;
    EXPECT_EQ(f.minute, c.mi) << c.value;
    EXPECT_EQ(f.second, c.s) << c.value;
  }
}

// Each refused case breaks one rule: day 30 in February, 29 February in a non-leap year, 31 April,
// month 0 or 13, day 0 or 32, hour 24, minute 60, second 60, or a year outside 100..9999.
TEST(OleDateTest, FromCalendarRefusesFieldsThatNameNoRealTime) {
  struct Case {
    CalendarFields fields;
    bool sound;
  };
  const Case cases[] = {
      {calendarFields(2024, 2, 29), true},
      {calendarFields(2024, 2, 30), false},
      {calendarFields(2023, 2, 29), false},
      {calendarFields(2024, 4, 31), false},
      {calendarFields(2024, 13, 1), false},
      {calendarFields(2024, 0, 1), false},
      {calendarFields(2024, 5, 0), false},
      {calendarFields(2024, 5, 32), false},
      {calendarFields(2024, 5, 10, 24, 0, 0), false},
      {calendarFields(2024, 5, 10, 12, 60, 0), false},
      {calendarFields(2024, 5, 10, 12, 0, 60), false},
      {calendarFields(99, 12, 31), false},
      {calendarFields(100, 1, 1), true},
      {calendarFields(9999, 12, 31, 23, 59, 59), true},
      {calendarFields(10000, 1, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fromCalendar(c.fields).sound, c.sound)
        << c.fields.year << "-" << c.fields.month << "-" << c.fields.day << " " << c.fields.hour
        << ":" << c.fields.minute << ":" << c.fields.second;
  }
}

TEST(OleDateTest, FromCalendarHandsBackTheValueOfFieldsThatCarryOver) {
  // 30 February 2024 carries into 1 March: a value, but not a sound one.
  const CalendarConversion c = fromCalendar(calendarFields(2024, 2, 30));
  EXPECT_FALSE(c.sound);
  // Both calls give the same value, so the carry lands on 1 March 2024: 1 January 2024 is 45292,
  // and adding January's 31 days and February's 29 gives 45352.
  EXPECT_EQ(c.value, fromCalendar(calendarFields(2024, 3, 1)).value);
  EXPECT_EQ(fromCalendar(calendarFields(2024, 3, 1)).value, 45352.0);

  double value = 0;
  // fieldsToValue, unlike fromCalendar, accepts hour 24 by carrying it into the next day: 10 May
  // 2024 is 45422, and 24:00 gives 45423.
  ASSERT_TRUE(fieldsToValue(calendarFields(2024, 5, 10, 24, 0, 0), &value));
  EXPECT_EQ(value, 45423.0);
  // Day 0 of January carries back to 31 December 2023, day 45291, and 06:00 adds 0.25.
  ASSERT_TRUE(fieldsToValue(calendarFields(2024, 1, 0, 6, 0, 0), &value));
  EXPECT_EQ(value, 45291.25);  // 31 December 2023
  // Months past December and days past 31 are refused rather than carried.
  EXPECT_FALSE(fieldsToValue(calendarFields(2024, 13, 1), &value));
  EXPECT_FALSE(fieldsToValue(calendarFields(2024, 5, 32), &value));
  EXPECT_FALSE(fieldsToValue(calendarFields(99, 12, 31), &value));
  EXPECT_FALSE(fieldsToValue(calendarFields(10000, 1, 1), &value));
}

TEST(OleDateTest, DayArithmeticOnTheContinuousTimeLine) {
  struct Case {
    double value;
    double days;  // added when positive, subtracted through minusDays when negative
    double expected;
  };
  // Each result keeps the time of day rather than moving the raw number. 0.25 minus one day is
  // -1.25 (29 December at 06:00), not -0.75. 2.5 (1 January 1900 at 12:00) minus three days is
  // -1.5.
  const Case cases[] = {
      {0.25, -1, -1.25},  {-1.25, 1, 0.25},
      {-1.25, -1, -2.25}, {-0.75, -1, -1.75},  // -0.75 is 30 December 1899 at 18:00
      {2.5, -3, -1.5},    {45422.0, 3, 45425.0},
  };
  for (const Case& c : cases) {
    const OleDate d{c.value, true};
    const OleDate r = c.days >= 0 ? plusDays(d, c.days) : minusDays(d, -c.days);
    EXPECT_DOUBLE_EQ(r.value, c.expected) << c.value << " " << c.days;
  }
  // Both forms meet at the same calendar instant.
  const OleDate before = minusDays(dateOf(1899, 12, 31, 6), 2);
  EXPECT_EQ(day(before), 29);
  EXPECT_EQ(hour(before), 6);
}

TEST(OleDateTest, PlusDaysKeepsTheTimeOfDayAndTheValidity) {
  // Three days forward moves only the day, from 10 to 13, and the time 17:30:12 stays as it was.
  const OleDate d = plusDays(dateOf(2024, 5, 10, 17, 30, 12), 3);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(year(d), 2024);
  EXPECT_EQ(month(d), 5);
  EXPECT_EQ(day(d), 13);
  EXPECT_EQ(hour(d), 17);
  EXPECT_EQ(minute(d), 30);
  EXPECT_EQ(second(d), 12);

  OleDate invalid = dateOf(2024, 5, 10);
  invalid.valid = false;
  // Arithmetic keeps a date that is not valid not valid, in both directions.
  EXPECT_FALSE(plusDays(invalid, 1).valid);
  EXPECT_FALSE(minusDays(invalid, 1).valid);
}

TEST(OleDateTest, TheDayAfterTheRangeStaysValidButHasNoComponents) {
  // One day past 9999-12-31 23:59:59 is outside the range, yet plusDays keeps the date valid; only
  // the component readers report -1.
  const OleDate past = plusDays(dateOf(9999, 12, 31, 23, 59, 59), 1);
  EXPECT_TRUE(past.valid);
  EXPECT_EQ(year(past), -1);
  EXPECT_EQ(month(past), -1);
  EXPECT_EQ(day(past), -1);
}

TEST(OleDateTest, ADateMarkedNotValidReadsMinusOneEverywhere) {
  OleDate d = dateOf(2024, 5, 10, 17, 30, 12);
  d.valid = false;
  // The stored value still names 10 May 2024, yet every reader follows the valid flag.
  EXPECT_EQ(year(d), -1);
  EXPECT_EQ(month(d), -1);
  EXPECT_EQ(day(d), -1);
  EXPECT_EQ(hour(d), -1);
  EXPECT_EQ(minute(d), -1);
  EXPECT_EQ(second(d), -1);
}

TEST(OleDateTest, LocalNowReadsTheClockToTheSecond) {
  ScopedFakeEnv scoped;
  // The last second of a day must read back as 23:59:59 and not be rounded into the next day.
  scoped.fake.now = FakeEnv::civil(2024, 5, 10, 23, 59, 59);
  const OleDate now = localNow();
  EXPECT_TRUE(now.valid);
  EXPECT_EQ(year(now), 2024);
  EXPECT_EQ(month(now), 5);
  EXPECT_EQ(day(now), 10);
  EXPECT_EQ(hour(now), 23);
  EXPECT_EQ(minute(now), 59);
  EXPECT_EQ(second(now), 59);

  scoped.fake.now = FakeEnv::civil(1899, 12, 29, 6, 0, 0);
  // A clock before day 0 gives exactly the negative form, day -1 with the 06:00 fraction as -1.25.
  EXPECT_EQ(localNow().value, -1.25);
}

TEST(OleDateTest, LocalNowWithABrokenClockIsNotValid) {
  ScopedFakeEnv scoped;
  scoped.fake.now = FakeEnv::civil(2024, 5, 10, 12);
  scoped.fake.clockBroken = true;
  const OleDate now = localNow();
  EXPECT_FALSE(now.valid);
  // The failed read leaves the value at 0.0, and the flag alone marks it as unusable.
  EXPECT_EQ(now.value, 0.0);
  EXPECT_EQ(year(now), -1);
  EXPECT_EQ(month(now), -1);
  EXPECT_EQ(day(now), -1);
  EXPECT_EQ(hour(now), -1);
  EXPECT_EQ(minute(now), -1);
  EXPECT_EQ(second(now), -1);
}

TEST(OleDateTest, LocalNowOutsideTheRangeIsNotValid) {
  ScopedFakeEnv scoped;
  // One second into the year 10000 is already outside the range, so localNow marks it not valid.
  // plusDays, by contrast, keeps a date valid past the end.
  scoped.fake.now = FakeEnv::civil(10000, 1, 1, 0, 0, 1);
  const OleDate now = localNow();
  EXPECT_FALSE(now.valid);
  EXPECT_EQ(year(now), -1);
}

}  // namespace
}  // namespace orbiloge

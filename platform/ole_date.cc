#include "platform/ole_date.h"

#include <cmath>
#include <ctime>

#include "platform/env.h"

namespace orbiloge {
namespace {

// Whole-day numbers of the first and last day that convert: 1 January 100 and
// 31 December 9999.
constexpr int64_t kFirstDay = -657434;
constexpr int64_t kLastDay = 2958465;
// Day 0, 30 December 1899, counted from 1 January 1970.
constexpr int64_t kDayZeroFromUnixEpoch = -25569;
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), valid for every year the program can meet.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                    // [0, 399]
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil.
void civilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

// The continuous day count of a date value: a negative value's fraction
// counts forward from its day's midnight, so -1.25 lies at -0.75.
double continuous(double value) {
  if (value >= 0) return value;
  const double c = std::ceil(value);
  return c - (value - c);
}

double fromContinuous(double x) {
  if (x >= 0) return x;
  const double f = std::floor(x);
  return f + (f - x);
}

}  // namespace

bool fieldsToValue(const CalendarFields& fields, double* value) {
  // Months past December and days past 31 are refused outright; everything
  // else (day 31 of a 30-day month, hour 24, minute 60, month 0...) carries
  // into the next larger field, as the Windows conversion does. Milliseconds
  // are ignored, as there.
  if (fields.year < 100 || fields.year > 9999) return false;
  if (fields.month > 12 || fields.day > 31) return false;
  int64_t y = fields.year;
  int64_t m = fields.month;
  if (m == 0) {
    m = 12;
    --y;
  }
  const int64_t day =
      daysFromCivil(y, m, 1) - kDayZeroFromUnixEpoch + (static_cast<int64_t>(fields.day) - 1);
  const int64_t seconds = day * kSecondsPerDay + int64_t{fields.hour} * 3600 +
                          int64_t{fields.minute} * 60 + int64_t{fields.second};
  // Floor division: the day on whose midnight the time of day counts forward.
  int64_t whole = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --whole;
  }
  if (whole < kFirstDay || whole > kLastDay) return false;
  const double fraction = static_cast<double>(rest) / static_cast<double>(kSecondsPerDay);
  const double w = static_cast<double>(whole);
  *value = whole >= 0 ? w + fraction : w - fraction;
  return true;
}

bool valueToFields(double value, CalendarFields* fields) {
  // Written so that NaN fails too.
  if (!(value > static_cast<double>(kFirstDay - 1) && value < static_cast<double>(kLastDay + 1))) {
    return false;
  }
  const double wholePart = std::trunc(value);
  int64_t whole = static_cast<int64_t>(wholePart);
  // Rounded to the nearest second, as Windows does: a value built from whole
  // seconds always reads back the same seconds, whatever the binary rounding
  // of the fraction (17:30:12 must not read 17:30:11.9999 and so 17:30:11).
  int64_t seconds =
      std::llround(std::fabs(value - wholePart) * static_cast<double>(kSecondsPerDay));
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++whole;
  }
  if (whole < kFirstDay || whole > kLastDay) return false;
  int64_t y = 0;
  int64_t m = 0;
  int64_t d = 0;
  civilFromDays(whole + kDayZeroFromUnixEpoch, &y, &m, &d);
  fields->year = static_cast<uint16_t>(y);
  fields->month = static_cast<uint16_t>(m);
  fields->day = static_cast<uint16_t>(d);
  // Day 0 was a Saturday.
  fields->dayOfWeek = static_cast<uint16_t>(((whole + 6) % 7 + 7) % 7);
  fields->hour = static_cast<uint16_t>(seconds / 3600);
  fields->minute = static_cast<uint16_t>(seconds / 60 % 60);
  fields->second = static_cast<uint16_t>(seconds % 60);
  fields->milliseconds = 0;
  return true;
}

CalendarConversion fromCalendar(const CalendarFields& fields) {
  CalendarConversion result;
  if (!fieldsToValue(fields, &result.value)) return result;
  CalendarFields back{};
  if (!valueToFields(result.value, &back)) return result;
  result.sound = back.year == fields.year && back.month == fields.month && back.day == fields.day &&
                 back.hour == fields.hour && back.minute == fields.minute &&
                 back.second == fields.second;
  return result;
}

OleDate localNow() {
  OleDate now;
  Env& e = env();
  std::tm tm{};
  if (!e.localCalendar(e.unixSeconds(), &tm)) {
    now.valid = false;
    return now;
  }
  const int64_t y = int64_t{tm.tm_year} + 1900;
  if (y < 0 || y > 0xFFFF || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 0 ||
      tm.tm_mday > 0xFFFF || tm.tm_hour < 0 || tm.tm_hour > 0xFFFF || tm.tm_min < 0 ||
      tm.tm_min > 0xFFFF || tm.tm_sec < 0 || tm.tm_sec > 0xFFFF || tm.tm_wday < 0 ||
      tm.tm_wday > 6) {
    // Fields that do not even fit the calendar record cannot be a date.
    now.valid = false;
    return now;
  }
  CalendarFields fields;
  fields.year = static_cast<uint16_t>(y);
  fields.month = static_cast<uint16_t>(tm.tm_mon + 1);
  fields.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  fields.day = static_cast<uint16_t>(tm.tm_mday);
  fields.hour = static_cast<uint16_t>(tm.tm_hour);
  fields.minute = static_cast<uint16_t>(tm.tm_min);
  fields.second = static_cast<uint16_t>(tm.tm_sec);
  fields.milliseconds = 0;
  const CalendarConversion conversion = fromCalendar(fields);
  now.value = conversion.value;
  now.valid = conversion.sound;
  return now;
}

OleDate plusDays(OleDate date, double days) {
  date.value = fromContinuous(continuous(date.value) + days);
  return date;
}

OleDate minusDays(OleDate date, double days) {
  date.value = fromContinuous(continuous(date.value) - days);
  return date;
}

namespace {

// Reads one calendar field, or -1.
template <typename Field>
int component(OleDate date, Field field) {
  if (!date.valid) return -1;
  CalendarFields fields;
  if (!valueToFields(date.value, &fields)) return -1;
  return static_cast<int>(fields.*field);
}

}  // namespace

int year(OleDate date) { return component(date, &CalendarFields::year); }
int month(OleDate date) { return component(date, &CalendarFields::month); }
int day(OleDate date) { return component(date, &CalendarFields::day); }
int hour(OleDate date) { return component(date, &CalendarFields::hour); }
int minute(OleDate date) { return component(date, &CalendarFields::minute); }
int second(OleDate date) { return component(date, &CalendarFields::second); }

}  // namespace orbiloge

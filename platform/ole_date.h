// Dates and times as OLE Automation dates: days since 30 December 1899, the
// fraction being the time of day. Conversions follow the rules of Windows'
// SystemTimeToVariantTime / VariantTimeToSystemTime for every value from
// 1 January 100 to 31 December 9999, written out here so that every platform
// gives the same fields.
#pragma once

#include <cstdint>
#include <string>

namespace orbiloge {

struct OleDate {
  double value = 0;
  // Whether the value stands for a real local date and time.
  bool valid = true;
};

// Laid out as Windows' SYSTEMTIME.
struct CalendarFields {
  uint16_t year = 0;
  uint16_t month = 0;      // 1 to 12
  uint16_t dayOfWeek = 0;  // 0 = Sunday
  uint16_t day = 0;        // 1 to 31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// Calendar fields to a value; false when the fields lie outside the range of
// conversion. Out-of-range months, days, hours... carry over as Windows does.
bool fieldsToValue(const CalendarFields& fields, double* value);
// A value to calendar fields; false outside 1 January 100 .. 31 December 9999.
bool valueToFields(double value, CalendarFields* fields);

struct CalendarConversion {
  double value = 0;
  // True only when converting the value back gives the same year, month, day,
  // hour, minute and second: 30 February or minute 60 are not sound.
  bool sound = false;
};
CalendarConversion fromCalendar(const CalendarFields& fields);

// The current local date and time to the whole second; value 0 and not valid
// when the clock cannot be read as local time.
OleDate localNow();

// Day arithmetic on the continuous time line (negative values count their
// fraction forward from midnight). Keeps the operand's validity; no range test.
OleDate plusDays(OleDate date, double days);
OleDate minusDays(OleDate date, double days);

// Components; -1 when the date is not valid or its value does not convert.
int year(OleDate date);
int month(OleDate date);
int day(OleDate date);
int hour(OleDate date);
int minute(OleDate date);
int second(OleDate date);

}  // namespace orbiloge

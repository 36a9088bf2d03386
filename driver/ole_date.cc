// STUB: replaced by the real implementation.
#include "driver/ole_date.h"

namespace orbiloge {

// Both conversions return false and leave their output untouched. fromCalendar, localNow and
// windowStamp return default values, and plusDays and minusDays return the date unchanged.
bool fieldsToValue(const CalendarFields&, double*) { return false; }
bool valueToFields(double, CalendarFields*) { return false; }
CalendarConversion fromCalendar(const CalendarFields&) { return {}; }
OleDate localNow() { return {}; }
OleDate plusDays(OleDate d, double) { return d; }
OleDate minusDays(OleDate d, double) { return d; }
int year(OleDate) { return -1; }
int month(OleDate) { return -1; }
int day(OleDate) { return -1; }
int hour(OleDate) { return -1; }
int minute(OleDate) { return -1; }
int second(OleDate) { return -1; }
std::string windowStamp(OleDate) { return {}; }

}  // namespace orbiloge

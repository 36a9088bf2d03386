#include "feed/window_stamp.h"

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

constexpr char kNoDate[] = "4294967295-4294967295-4294967295T08:45:42.804Z";

OleDate dateOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  const CalendarConversion c = fromCalendar(calendarFields(y, mo, d, h, mi, s));
  EXPECT_TRUE(c.sound) << y << "-" << mo << "-" << d;
  return OleDate{c.value, true};
}

TEST(WindowStampTest, TheDayOfTheDateAtTheShopsFixedTime) {
  EXPECT_EQ(windowStamp(dateOf(2024, 3, 5, 21, 4, 9)), "2024-03-05T08:45:42.804Z");
  EXPECT_EQ(windowStamp(dateOf(100, 1, 1)), "0100-01-01T08:45:42.804Z");
  EXPECT_EQ(windowStamp(dateOf(9999, 12, 31, 23, 59, 59)), "9999-12-31T08:45:42.804Z");
}

TEST(WindowStampTest, ADateWithoutComponentsReadsTheLargestNumbers) {
  // Past the last day of the calendar: valid, but it does not convert.
  EXPECT_EQ(windowStamp(plusDays(dateOf(9999, 12, 31, 23, 59, 59), 1)), kNoDate);
  OleDate marked = dateOf(2024, 5, 10, 17, 30, 12);
  marked.valid = false;
  EXPECT_EQ(windowStamp(marked), kNoDate);
}

TEST(WindowStampTest, TheClockOfTheMachine) {
  ScopedFakeEnv scoped;
  scoped.fake.now = FakeEnv::civil(2024, 5, 10, 23, 59, 59);
  EXPECT_EQ(windowStamp(localNow()), "2024-05-10T08:45:42.804Z");
  scoped.fake.clockBroken = true;
  EXPECT_EQ(windowStamp(localNow()), kNoDate);
}

}  // namespace
}  // namespace orbiloge

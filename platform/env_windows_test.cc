#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/env.h"

namespace orbiloge {
namespace {

// Sets a variable of the process environment for the lifetime of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    const wchar_t* old = _wgetenv(name);
    if (old != nullptr) saved_ = old;
    _wputenv_s(name, value);
  }
  ~ScopedVariable() {
    // An empty value removes the variable.
    _wputenv_s(name_.c_str(), saved_.has_value() ? saved_->c_str() : L"");
    _tzset();
  }

 private:
  std::wstring name_;
  std::optional<std::wstring> saved_;
};

TEST(WindowsEnvTest, SettingsArriveAsUtf8) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  ScopedVariable password(L"ORBILOGE_TEST_SETTING", L"Sc\u00e8ne \u20ac \u0141\u00f3d\u017a 42");
  EXPECT_EQ(platform->setting("ORBILOGE_TEST_SETTING"), "Scène € Łódź 42");
  EXPECT_EQ(platform->setting("ORBILOGE_TEST_SETTING_NEVER_SET"), std::nullopt);
}

TEST(WindowsEnvTest, LocalCalendarFollowsTheTimeZone) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  struct Case {
    const wchar_t* zone;
    int hour;
    int day;
  } cases[] = {
      {L"UTC0", 16, 10},
      {L"EST5", 11, 10},
      {L"JST-9", 1, 11},
  };
  // 10 May 2024 16:30:12 UTC.
  const int64_t instant = 1715358612;
  for (const Case& c : cases) {
    ScopedVariable zone(L"TZ", c.zone);
    _tzset();
    std::tm tm{};
    ASSERT_TRUE(platform->localCalendar(instant, &tm));
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 4);
    EXPECT_EQ(tm.tm_mday, c.day);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, 30);
    EXPECT_EQ(tm.tm_sec, 12);
  }
}

TEST(WindowsEnvTest, LocalCalendarRefusesWhatTheRunTimeCannotBreakDown) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::tm tm{};
  // Past the year 3000, the last the C run-time converts.
  EXPECT_FALSE(platform->localCalendar(int64_t{40000000000}, &tm));
  EXPECT_FALSE(platform->localCalendar(-1000000, &tm));
}

TEST(WindowsEnvTest, ClockReadsTheSystemTime) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const int64_t before = static_cast<int64_t>(_time64(nullptr));
  const int64_t now = platform->unixSeconds();
  const int64_t after = static_cast<int64_t>(_time64(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_GT(now, int64_t{1700000000});
}

// A second environment of this process stands for another process: it never
// made the mutex, so it finds the name taken.
TEST(WindowsEnvTest, InstanceLockIsAGlobalMutexHeldForTheProcessLife) {
  const std::string pid = std::to_string(GetCurrentProcessId());
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::unique_ptr<Env> other = newPlatformEnv();

  const std::string mine = "orbiloge-test-mine-" + pid;
  EXPECT_TRUE(platform->acquireInstanceLock(mine));
  EXPECT_TRUE(platform->acquireInstanceLock(mine));
  EXPECT_FALSE(other->acquireInstanceLock(mine));

  const std::string taken = "orbiloge-test-taken-" + pid;
  const std::wstring takenName = L"Global\\orbiloge-test-taken-" + std::to_wstring(GetCurrentProcessId());
  HANDLE holder = CreateMutexW(nullptr, FALSE, takenName.c_str());
  ASSERT_NE(holder, nullptr);
  EXPECT_FALSE(platform->acquireInstanceLock(taken));
  CloseHandle(holder);
  // The mutex went with its last handle: nothing is left behind.
  EXPECT_TRUE(platform->acquireInstanceLock(taken));
}

}  // namespace
}  // namespace orbiloge

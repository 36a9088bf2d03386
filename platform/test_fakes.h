// Shared test doubles. FakeEnv records what the program writes and where it
// sleeps, and answers with a clock and settings that the test chose.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"

namespace orbiloge {

class FakeEnv : public Env {
 public:
  // Local time is taken to be UTC, so a test sets the clock with civil().
  int64_t now = 0;
  bool clockBroken = false;
  std::map<std::string, std::string> settings;
  std::vector<uint32_t> sleeps;
  int keyWaits = 0;
  // Console text; every attribute change shows as "<n>" in it, so a test can
  // check colours and their order: "<12>ERROR...\n<15>".
  std::string out;

  // Seconds since the epoch of a UTC civil date and time.
  static int64_t civil(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
#ifdef _WIN32
    return static_cast<int64_t>(_mkgmtime(&tm));
#else
    return static_cast<int64_t>(timegm(&tm));
#endif
  }

  int64_t unixSeconds() override { return now; }
  bool localCalendar(int64_t seconds, std::tm* result) override {
    if (clockBroken) return false;
    const time_t t = static_cast<time_t>(seconds);
#ifdef _WIN32
    return gmtime_s(result, &t) == 0;
#else
    return gmtime_r(&t, result) != nullptr;
#endif
  }
  void sleepMilliseconds(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
  void waitForKey() override { ++keyWaits; }
  void writeOut(std::string_view utf8) override { out.append(utf8); }
  void setTextAttribute(int attribute) override { out += "<" + std::to_string(attribute) + ">"; }
  std::optional<std::string> setting(const char* name) override {
    auto it = settings.find(name);
    if (it == settings.end()) return std::nullopt;
    return it->second;
  }
};

// Installs a FakeEnv for the lifetime of the scope, and restores verboseMode.
class ScopedFakeEnv {
 public:
  explicit ScopedFakeEnv(bool verbose = false) : savedVerbose_(verboseMode) {
    verboseMode = verbose;
    setEnvForTesting(&fake);
  }
  ~ScopedFakeEnv() {
    setEnvForTesting(nullptr);
    verboseMode = savedVerbose_;
  }
  FakeEnv fake;

 private:
  bool savedVerbose_;
};

}  // namespace orbiloge

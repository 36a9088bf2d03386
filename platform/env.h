// Every call the program makes to the operating system, behind one small
// interface so that tests can replace the clock, the console and the settings.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings_file.h"

namespace orbiloge {

// Console colour attributes, as the Windows console numbers them.
enum ConsoleAttribute : int {
  kAttrCreated = 10,      // bright green: a reservation stored
  kAttrError = 12,        // bright red
  kAttrWarning = 14,      // bright yellow
  kAttrNormal = 15,       // bright white, set again after every coloured line
  kAttrSystemError = 20,  // red on blue: a failure that ended an import run
};

// Where the value of a setting comes from.
enum class SettingOrigin { kUnset, kEnvironment, kSettingsFile };

class Env {
 public:
  virtual ~Env() = default;

  // Seconds since 1 January 1970 UTC.
  virtual int64_t unixSeconds() = 0;
  // Breaks a count of seconds down into local calendar time by the machine's
  // time zone rules; false when the platform cannot.
  virtual bool localCalendar(int64_t unixSeconds, std::tm* out) = 0;

  // Blocks the calling thread.
  virtual void sleepMilliseconds(uint32_t milliseconds) = 0;

  // Waits for one key press without echo, but only when standard input is a
  // console: an unattended run never blocks here.
  virtual void waitForKey() = 0;

  // Writes UTF-8 text to standard output as it is.
  virtual void writeOut(std::string_view utf8) = 0;
  // Sets the colour of the text written after it. Only ever called with one
  // of the ConsoleAttribute values.
  virtual void setTextAttribute(int attribute) = 0;

  // The value of a setting: the environment variable `name` when it is set,
  // else the value the settings file gives it (settings_file.h), else
  // nothing.
  virtual std::optional<std::string> setting(const char* name) = 0;
  // Where setting(name) takes its value from. The default suits an
  // environment without a settings file.
  virtual SettingOrigin settingOrigin(const char* name);
  // The settings file beside the program, as it was read once when this
  // environment was made. The default: none, and no place for one.
  virtual const SettingsFile& settingsFile();

  // Takes the machine-wide lock `name` (letters, digits and '-') for the rest
  // of the process's life. The operating system lets go of it when the process
  // ends in any way, killed or crashed included, so it is never left behind.
  // False only when another running process holds it. True when this process
  // holds it now (also when it already did) and when the platform cannot tell,
  // as when the lock cannot be made: a missing lock must never stop the
  // program.
  virtual bool acquireInstanceLock(const std::string& name) = 0;
};

// The environment in use: the platform's own unless a test installed another.
Env& env();
// Installs `replacement` (not owned) for the current process; nullptr puts the
// platform's own back. For tests.
void setEnvForTesting(Env* replacement);

// The platform's own environment (env_posix.cc or env_windows.cc).
std::unique_ptr<Env> newPlatformEnv();

}  // namespace orbiloge

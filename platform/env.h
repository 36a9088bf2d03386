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

// The ANSI escape sequence that stands for `attribute` where output is not a
// Windows console: bright green, bright red, bright yellow, red on blue, and
// the terminal's own colours for kAttrNormal and anything else.
const char* ansiColour(int attribute);

// What became of an attempt to hold a lock file (Env::holdLockFile).
enum class LockFileResult {
  kHeld,           // this process holds it until it ends
  kHeldElsewhere,  // another running process holds it
  kUnavailable,    // the file can be neither created nor opened, or not locked
};

// Where the value of a setting comes from.
enum class SettingOrigin { kUnset, kEnvironment, kSettingsFile };

// A setting as every platform resolves it: the environment's value when the
// variable is set (whatever it holds), else the settings file's, else none.
struct ResolvedSetting {
  std::optional<std::string> value;
  SettingOrigin origin = SettingOrigin::kUnset;
};
ResolvedSetting resolveSetting(std::optional<std::string> fromEnvironment, const SettingsFile& file,
                               const char* name);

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

  // Holds an exclusive lock on the file at `path` (UTF-8) for the rest of the
  // process's life, creating the file, empty and readable and writable by
  // every user, when it is missing. A process on another machine that reaches
  // the same file through a network share sees the lock as well. The
  // operating system lets go of it when the process ends in any way. Asked
  // again for a path it holds, gives kHeld. kUnavailable sets *reason to the
  // system's description of what failed.
  //   POSIX: flock on the file, which needs no right to write it; the file
  //   stays when the process ends (removing it would let a later process lock
  //   a new file while an older one still holds the old).
  //   Windows: the file opened with no sharing and deleted when closed. A
  //   file that another process holds, or that one which just stopped is
  //   still deleting, is tried again for two seconds before it counts as
  //   held elsewhere.
  virtual LockFileResult holdLockFile(const std::string& path, std::string* reason) = 0;

  // Whether `path` (UTF-8, relative to the working folder) names an existing
  // file (POSIX: a regular file; Windows: anything but a folder).
  virtual bool isRegularFile(const std::string& path) = 0;

  // `path` (UTF-8) made absolute against the working folder and free of "."
  // and ".." steps. On POSIX the symbolic links in the part that exists are
  // resolved too, so that every name of one file gives one path.
  virtual std::string fullPath(const std::string& path) = 0;
};

// The environment in use: the platform's own unless a test installed another.
Env& env();
// Installs `replacement` (not owned) for the current process; nullptr puts the
// platform's own back. For tests.
void setEnvForTesting(Env* replacement);

// The platform's own environment (env_posix.cc or env_windows.cc).
std::unique_ptr<Env> newPlatformEnv();

}  // namespace orbiloge

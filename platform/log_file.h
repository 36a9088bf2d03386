// The log file: a copy of every console line, stamped with the local date and
// time, so that what happened while nobody watched can be read later. Turned
// on by the ORBILOGE_LOG_FILE setting, whose path the program passes to
// startLogFile; without it nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbiloge {

// Opens the file at `path` for appending (Env::openForAppending), closing
// any file opened before. With an empty path there is no log and the result
// is true. Only an existing regular file or a new one is opened, and the call
// never waits: anything else (a FIFO, a device, a folder) gives false with
// *reason kNotRegularFile ("pas un fichier ordinaire"). When the file cannot
// be opened, gives false and sets *reason to the system's description.
// Either way the console is then not copied, and the caller reports it once.
bool startLogFile(const std::string& path, std::string* reason);

// Writes out a partial last line as it stands and closes the file; the
// console is no longer copied. Harmless when no file is open.
void stopLogFile();

// What rotateLogFile did.
enum class LogRotationStep {
  kNone,          // no log file, no limit, or the file is within it
  kRotated,       // the old lines are under `renamedTo`, a new file is open
  kRenameFailed,  // the file could not be renamed: it is open again as it was
  kReopenFailed,  // renamed, but no new file could be opened: no log from here
};

struct LogRotation {
  LogRotationStep step = LogRotationStep::kNone;
  // The log file's path (ORBILOGE_LOG_FILE), and the name its old lines now
  // have, "<path>.1".
  std::string path;
  std::string renamedTo;
  // Why the rename, or the opening of the new file, failed: the system's
  // words.
  std::string reason;
};

// Keeps the log within `maxBytes` (0: no limit), for a program that runs for
// months: once the open file holds more, closes it, gives it the name
// "<path>.1" (Env::replaceFile, replacing an older one) and opens a new empty
// file under its path, whose first line is then the caller's to write. The
// same steps on every platform, since Windows renames no file held open. A
// rename that fails (another process holds the file: a setup check that
// logs to it) leaves the log as it was, open again and appended to, to be
// tried again by a later call. A line under way and lines lost to failed
// writes carry over to the new file. Nothing without an open log file.
LogRotation rotateLogFile(int64_t maxBytes);

// Takes console text as the console gets it. Every complete line goes to the
// file as "YYYY-MM-DD hh:mm:ss <line>\n" and is flushed at once; the time is
// the local time at which the line's first text arrived. A line ending in
// "\r\n" is written with "\n" only. A partial line waits for its "\n".
void logConsoleText(std::string_view utf8);

}  // namespace orbiloge

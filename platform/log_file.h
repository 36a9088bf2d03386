// The log file: a copy of every console line, stamped with the local date and
// time, so that what happened while nobody watched can be read later. Turned
// on by the ORBILOGE_LOG_FILE setting, whose path the program passes to
// startLogFile; without it nothing is written.
#pragma once

#include <string>
#include <string_view>

namespace orbiloge {

// Opens the file at `path` for appending, closing any file opened before.
// With an empty path there is no log and the result is true. Only an existing regular file or a new
// one is opened, and the call never waits: anything else (a FIFO, a device, a folder) gives false
// with *reason "pas un fichier ordinaire". When the file cannot be opened, gives false and sets
// *reason to the system's description. Either way the console is then not copied, and the caller
// reports it once.
bool startLogFile(const std::string& path, std::string* reason);

// Writes out a partial last line as it stands and closes the file; the
// console is no longer copied. Harmless when no file is open.
void stopLogFile();

// Takes console text as the console gets it. Every complete line goes to the
// file as "YYYY-MM-DD hh:mm:ss <line>\n" and is flushed at once; the time is
// the local time at which the line's first text arrived. A line ending in
// "\r\n" is written with "\n" only. A partial line waits for its "\n".
void logConsoleText(std::string_view utf8);

}  // namespace orbiloge

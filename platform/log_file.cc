#include "platform/log_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

struct LogState {
  std::FILE* file = nullptr;
  // The text of the line under way and the stamp of its first piece.
  std::string pending;
  std::string pendingStamp;
};

LogState& state() {
  static LogState log;
  return log;
}

std::FILE* openForAppending(const std::string& utf8Path) {
#ifdef _WIN32
  // The path is UTF-8; the C run-time's narrow fopen would read it in the
  // ANSI code page.
  try {
    const std::filesystem::path path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8Path.data()), utf8Path.size()));
    return _wfopen(path.c_str(), L"ab");
  } catch (const std::exception&) {
    errno = EINVAL;
    return nullptr;
  }
#else
  return std::fopen(utf8Path.c_str(), "ab");
#endif
}

// "2024-11-12 18:00:05 ": local time by the program's own clock, so that a
// test that fixes the clock fixes the stamps.
std::string stampNow() {
  Env& e = env();
  std::tm fields{};
  if (!e.localCalendar(e.unixSeconds(), &fields)) return "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\? ";
  return format("%04d-%02d-%02d %02d:%02d:%02d ", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

void writeLine(LogState& log) {
  std::string line = log.pendingStamp;
  line += log.pending;
  line += '\n';
  // A failed write (disk full) loses the line from the log only; the console
  // already has it and the program must not stop for it.
  (void)std::fwrite(line.data(), 1, line.size(), log.file);
  std::fflush(log.file);
  log.pending.clear();
  log.pendingStamp.clear();
}

}  // namespace

bool startLogFile(std::string* reason) {
  stopLogFile();
  const std::optional<std::string> path = env().setting("ORBILOGE_LOG_FILE");
  if (!path || path->empty()) return true;
  errno = 0;
  std::FILE* file = openForAppending(*path);
  if (file == nullptr) {
    const int error = errno;
    *reason = error != 0 ? std::strerror(error) : "cause inconnue";
    return false;
  }
  state().file = file;
  return true;
}

void stopLogFile() {
  LogState& log = state();
  if (log.file == nullptr) return;
  if (!log.pending.empty()) writeLine(log);
  std::fclose(log.file);
  log = LogState{};
}

void logConsoleText(std::string_view utf8) {
  LogState& log = state();
  if (log.file == nullptr) return;
  while (!utf8.empty()) {
    if (log.pending.empty() && log.pendingStamp.empty()) log.pendingStamp = stampNow();
    const size_t end = utf8.find('\n');
    if (end == std::string_view::npos) {
      log.pending.append(utf8);
      return;
    }
    log.pending.append(utf8.substr(0, end));
    if (!log.pending.empty() && log.pending.back() == '\r') log.pending.pop_back();
    writeLine(log);
    utf8.remove_prefix(end + 1);
  }
}

}  // namespace orbiloge

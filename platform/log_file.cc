#include "platform/log_file.h"

#ifdef _WIN32
#include <io.h>

#include "platform/windows_api.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_file.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/env.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

struct LogState {
  std::FILE* file = nullptr;
  std::string path;
  // The text of the line under way and the stamp of its first piece.
  std::string pending;
  std::string pendingStamp;
  // Whether the last bytes the file took left a line open (a write cut
  // short), so that what comes next starts on a line of its own.
  bool lineOpen = false;
  // While writes fail: the lines lost since the first failure, and its time.
  bool failing = false;
  int lostLines = 0;
  std::string lossStamp;
};

LogState& state() {
  static LogState log;
  return log;
}

constexpr char kNotRegular[] = "pas un fichier ordinaire";

// Opens an existing regular file, or a new one, for appending. Anything else
// (a FIFO, a device, a folder) is refused with kNotRegular in *reason before
// a byte is written, and never waited on: a FIFO without a reader would
// otherwise block the open, and one with a reader would take the log away.
#ifdef _WIN32
std::FILE* openForAppending(const std::string& utf8Path, std::string* reason) {
  // The path is UTF-8; the C run-time's narrow fopen would read it in the
  // ANSI code page.
  std::FILE* file = nullptr;
  try {
    const std::filesystem::path path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8Path.data()), utf8Path.size()));
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      *reason = kNotRegular;
      return nullptr;
    }
    errno = 0;
    file = _wfopen(path.c_str(), L"ab");
  } catch (const std::exception&) {
    errno = EINVAL;
  }
  if (file == nullptr) {
    *reason = errno != 0 ? std::strerror(errno) : "cause inconnue";
    return nullptr;
  }
  // Devices (CON, NUL, a serial port) and pipes open like files.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
    std::fclose(file);
    *reason = kNotRegular;
    return nullptr;
  }
  return file;
}
#else
std::FILE* openForAppending(const std::string& utf8Path, std::string* reason) {
  const RegularFile opened = openRegularFile(utf8Path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (opened.fd < 0) {
    *reason = opened.error != 0 ? std::strerror(opened.error) : kNotRegular;
    return nullptr;
  }
  std::FILE* file = ::fdopen(opened.fd, "ab");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    ::close(opened.fd);
  }
  return file;
}
#endif

// "2024-11-12 18:00:05 ": local time by the program's own clock, so that a
// test that fixes the clock fixes the stamps.
std::string stampNow() {
  Env& e = env();
  std::tm fields{};
  if (!e.localCalendar(e.unixSeconds(), &fields)) return "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\? ";
  return format("%04d-%02d-%02d %02d:%02d:%02d ", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

// Writes `text` at the end of the file with the system's own calls, never
// through a buffer that could write a failed part later. Gives the bytes the
// file took; when not all of them, *error is the system's error number.
size_t appendBytes(std::FILE* file, std::string_view text, int* error) {
  size_t done = 0;
  while (done < text.size()) {
#ifdef _WIN32
    const unsigned part = static_cast<unsigned>(std::min<size_t>(text.size() - done, 1u << 30));
    const int written = _write(_fileno(file), text.data() + done, part);
#else
    const ssize_t written = ::write(fileno(file), text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
#endif
    if (written <= 0) {
      *error = written < 0 ? errno : ENOSPC;
      return done;
    }
    done += static_cast<size_t>(written);
  }
  return done;
}

// Whether the whole of `text` reached the file; *error as appendBytes.
bool append(LogState& log, std::string_view text, int* error) {
  const size_t done = appendBytes(log.file, text, error);
  if (done > 0) log.lineOpen = text[done - 1] != '\n';
  return done == text.size();
}

// The first failed write: said once on the console, which still works (and
// not through the console's copy to this file, which is what failed).
void startLoss(LogState& log, int error) {
  std::string stamp = stampNow();
  stamp.pop_back();
  log.failing = true;
  log.lostLines = 0;
  log.lossStamp = stamp;
  Env& e = env();
  e.setTextAttribute(kAttrError);
  e.writeOut(
      format("ERROR: fichier journal [%s] : écriture impossible (%s) ; les lignes suivantes n'y "
             "sont pas\n",
             log.path.c_str(), frenchReason(std::strerror(error)).c_str()));
  e.setTextAttribute(kAttrNormal);
}

// After failed writes, says in the file how many lines it lacks, on a line of
// its own; whether the file took it all.
bool recover(LogState& log) {
  std::string text = log.lineOpen ? "\n" : "";
  text += stampNow();
  text += format(
      "ERROR: %d ligne(s) perdue(s) dans ce fichier journal depuis %s (écriture "
      "impossible)\n",
      log.lostLines, log.lossStamp.c_str());
  int error = 0;
  if (!append(log, text, &error)) return false;
  log.failing = false;
  return true;
}

// A failed write (disk full, the file's size limit) loses the line from the
// log only: the console already has it and the program must not stop for it.
// The file only ever takes well-formed UTF-8.
void writeLine(LogState& log) {
  std::string line = log.pendingStamp;
  line += wellFormedUtf8(log.pending);
  line += '\n';
  log.pending.clear();
  log.pendingStamp.clear();
  int error = 0;
  if (log.failing && !recover(log)) {
    ++log.lostLines;
    return;
  }
  if (!append(log, line, &error)) {
    startLoss(log, error);
    ++log.lostLines;
  }
}

// The size of the open file in bytes; -1 when the system cannot tell.
int64_t openFileSize(std::FILE* file) {
#ifdef _WIN32
  return _filelengthi64(_fileno(file));
#else
  struct stat status;
  return ::fstat(fileno(file), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
#endif
}

}  // namespace

LogRotation rotateLogFile(int64_t maxBytes) {
  LogState& log = state();
  LogRotation rotation;
  if (log.file == nullptr || maxBytes <= 0 || openFileSize(log.file) <= maxBytes) return rotation;
  rotation.path = log.path;
  rotation.renamedTo = log.path + ".1";
  std::fclose(log.file);
  log.file = nullptr;
  const bool renamed = env().replaceFile(rotation.path, rotation.renamedTo, &rotation.reason);
  std::string problem;
  log.file = openForAppending(rotation.path, &problem);
  if (log.file == nullptr) {
    // The lines under way have nowhere to go.
    log = LogState{};
    rotation.step = LogRotationStep::kReopenFailed;
    rotation.reason = problem;
    return rotation;
  }
  if (!renamed) {
    rotation.step = LogRotationStep::kRenameFailed;
    return rotation;
  }
  log.lineOpen = false;
  rotation.step = LogRotationStep::kRotated;
  return rotation;
}

bool startLogFile(const std::string& path, std::string* reason) {
  stopLogFile();
  if (path.empty()) return true;
  std::FILE* file = openForAppending(path, reason);
  if (file == nullptr) return false;
  state().file = file;
  state().path = path;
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

#include "platform/log_file.h"

#include <ctime>
#include <memory>
#include <utility>

#include "platform/env.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

struct LogState {
  std::unique_ptr<AppendFile> file;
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

// "2024-11-12 18:00:05 ": local time by the program's own clock, so that a
// test that fixes the clock fixes the stamps.
std::string stampNow() {
  Env& e = env();
  std::tm fields{};
  if (!e.localCalendar(e.unixSeconds(), &fields)) return "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\? ";
  return format("%04d-%02d-%02d %02d:%02d:%02d ", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

// Whether the whole of `text` reached the file; *reason the system's
// description when not.
bool append(LogState& log, std::string_view text, std::string* reason) {
  const size_t done = log.file->append(text, reason);
  if (done > 0) log.lineOpen = text[done - 1] != '\n';
  return done == text.size();
}

// The first failed write: said once on the console, which still works (and
// not through the console's copy to this file, which is what failed).
void startLoss(LogState& log, const std::string& reason) {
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
             log.path.c_str(), frenchReason(reason).c_str()));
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
  std::string reason;
  if (!append(log, text, &reason)) return false;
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
  std::string reason;
  if (log.failing && !recover(log)) {
    ++log.lostLines;
    return;
  }
  if (!append(log, line, &reason)) {
    startLoss(log, reason);
    ++log.lostLines;
  }
}

}  // namespace

LogRotation rotateLogFile(int64_t maxBytes) {
  LogState& log = state();
  LogRotation rotation;
  if (log.file == nullptr || maxBytes <= 0 || log.file->size() <= maxBytes) return rotation;
  rotation.path = log.path;
  rotation.renamedTo = log.path + ".1";
  log.file.reset();
  Env& e = env();
  const bool renamed = e.replaceFile(rotation.path, rotation.renamedTo, &rotation.reason);
  std::string problem;
  log.file = e.openForAppending(rotation.path, &problem);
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
  std::unique_ptr<AppendFile> file = env().openForAppending(path, reason);
  if (file == nullptr) return false;
  state().file = std::move(file);
  state().path = path;
  return true;
}

void stopLogFile() {
  LogState& log = state();
  if (log.file == nullptr) return;
  if (!log.pending.empty()) writeLine(log);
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

// Shared test doubles. FakeEnv records what the program writes and where it
// sleeps, and answers with a clock and settings that the test chose.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/ledger.h"
#include "platform/ole_date.h"

namespace orbiloge {

class FakeEnv : public Env {
 public:
  // Local time is taken to be UTC, so a test sets the clock with civil().
  int64_t now = 0;
  bool clockBroken = false;
  // The environment variables (the settings given there).
  std::map<std::string, std::string> settings;
  // The program's folder ("" when unknown) and the small files that can be
  // read, by path; any other is missing.
  std::string programFolderPath;
  std::map<std::string, SmallFile> smallFiles;
  // The last colour choice.
  ColourChoice colour = ColourChoice::kAuto;
  std::vector<uint32_t> sleeps;
  int keyWaits = 0;
  // Console text; every attribute change shows as "<n>" in it, so a test can
  // check colours and their order: "<12>ERROR...\n<15>".
  std::string out;
  // Locks of this machine: every name asked for, and every file whose
  // identity was to be locked, in order; the names and files this process
  // took; whether another process is taken to hold every one; and, when not
  // empty, why none can be made.
  std::vector<std::string> lockRequests;
  std::vector<std::string> identityLockRequests;
  std::set<std::string> heldLocks;
  bool lockHeldElsewhere = false;
  std::string machineLockProblem;
  // Files that cannot be read, with the reason given; every other file can.
  std::map<std::string, std::string> unreadableFiles;
  // Lock files: every path asked for, in order, and what each gets.
  std::vector<std::string> lockFileRequests;
  LockFileResult lockFileResult = LockFileResult::kHeld;
  std::string lockFileReason = "Permission denied";
  // The files and lock files this process locked (until releaseFileLocks,
  // counted in `releases`), and the names that now give another file than
  // the one locked: a restore from a backup; a name locked again leaves it.
  std::set<std::string> identityLocks;
  std::set<std::string> heldLockFiles;
  std::set<std::string> replacedNames;
  int releases = 0;
  // The files that exist, and the working folder that relative paths are
  // taken from.
  std::set<std::string> regularFiles;
  std::string workingFolder = "/work";
  // The identity of each file that has one (Env::fileIdentity), by path.
  std::map<std::string, std::string> fileIdentities;
  // Files are renamed for real (the log file's tests use real files), unless
  // this holds the reason to refuse with, as Windows refuses a file another
  // process holds open; every rename asked for, as "from -> to".
  std::string renameProblem;
  std::vector<std::string> renames;
  // Files that cannot be opened for appending, with the reason given (as
  // Env::openForAppending refuses a folder with kNotRegularFile); every other
  // file is opened, read, looked at and renamed for real, by the platform's
  // own environment, and its paths split by the POSIX rule, as fullPath
  // makes them.
  std::map<std::string, std::string> appendRefusals;

  // Seconds since the epoch of a UTC civil date and time, for any year (the
  // C run-time's own conversions refuse dates before 1970 on Windows).
  static int64_t civil(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    namespace c = std::chrono;
    const c::sys_days date{c::year{y} / c::month{static_cast<unsigned>(mo)} /
                           c::day{static_cast<unsigned>(d)}};
    return date.time_since_epoch().count() * int64_t{86400} + h * 3600 + mi * 60 + s;
  }

  int64_t unixSeconds() override { return now; }
  bool localCalendar(int64_t seconds, std::tm* result) override {
    namespace c = std::chrono;
    if (clockBroken) return false;
    const c::sys_seconds time{c::seconds{seconds}};
    const c::sys_days date = c::floor<c::days>(time);
    const c::year_month_day ymd{date};
    const c::hh_mm_ss<c::seconds> clock{time - date};
    *result = std::tm{};
    result->tm_year = static_cast<int>(ymd.year()) - 1900;
    result->tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    result->tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    result->tm_hour = static_cast<int>(clock.hours().count());
    result->tm_min = static_cast<int>(clock.minutes().count());
    result->tm_sec = static_cast<int>(clock.seconds().count());
    result->tm_wday = static_cast<int>(c::weekday{date}.c_encoding());
    result->tm_yday = static_cast<int>((date - c::sys_days{ymd.year() / c::January / 1}).count());
    return true;
  }
  void sleepMilliseconds(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
  void waitForKey() override { ++keyWaits; }
  void writeOut(std::string_view utf8) override { out.append(utf8); }
  void setTextAttribute(int attribute) override { out += "<" + std::to_string(attribute) + ">"; }
  LockFileResult acquireInstanceLock(const std::string& name, std::string* reason) override {
    lockRequests.push_back(name);
    return machineLock(name, reason);
  }
  LockFileResult lockFileIdentity(const std::string& path, std::string* reason) override {
    identityLockRequests.push_back(path);
    const LockFileResult result = machineLock(path, reason);
    if (result == LockFileResult::kHeld) {
      identityLocks.insert(path);
      replacedNames.erase(path);
    }
    return result;
  }
  bool canReadFile(const std::string& path, std::string* reason) override {
    const auto it = unreadableFiles.find(path);
    if (it == unreadableFiles.end()) return true;
    *reason = it->second;
    return false;
  }
  LockFileResult holdLockFile(const std::string& path, std::string* reason) override {
    lockFileRequests.push_back(path);
    if (lockFileResult == LockFileResult::kUnavailable) *reason = lockFileReason;
    if (lockFileResult == LockFileResult::kHeld) {
      heldLockFiles.insert(path);
      replacedNames.erase(path);
    }
    return lockFileResult;
  }
  LockState fileIdentityState(const std::string& path) override {
    return stateOf(identityLocks.count(path) != 0, path);
  }
  LockState lockFileState(const std::string& path) override {
    return stateOf(heldLockFiles.count(path) != 0, path);
  }
  void releaseFileLocks() override {
    ++releases;
    for (const std::string& path : identityLocks) heldLocks.erase(path);
    identityLocks.clear();
    heldLockFiles.clear();
  }
  bool isRegularFile(const std::string& path) override { return regularFiles.count(path) != 0; }
  std::optional<std::string> fileIdentity(const std::string& path) override {
    const auto it = fileIdentities.find(path);
    if (it == fileIdentities.end()) return std::nullopt;
    return it->second;
  }
  bool replaceFile(const std::string& from, const std::string& to, std::string* reason) override {
    renames.push_back(from + " -> " + to);
    std::error_code error;
    if (renameProblem.empty()) std::filesystem::rename(from, to, error);
    if (renameProblem.empty() && !error) return true;
    *reason = renameProblem.empty() ? error.message() : renameProblem;
    return false;
  }
  std::unique_ptr<AppendFile> openForAppending(const std::string& path,
                                               std::string* reason) override {
    const auto refused = appendRefusals.find(path);
    if (refused == appendRefusals.end()) return disk().openForAppending(path, reason);
    *reason = refused->second;
    return nullptr;
  }
  std::optional<std::string> readFileStart(const std::string& path, size_t maxBytes) override {
    return disk().readFileStart(path, maxBytes);
  }
  EntryKind entryKind(const std::string& path, std::string* problem) override {
    return entryKindOf(path, problem);
  }
  bool renameToFreeName(const std::string& from, const std::string& to,
                        std::string* reason) override {
    return renameIfFree(from, to, reason);
  }
  std::string folderOf(const std::string& path) override { return folderOfPath(path, false); }
  // Only prefixes the working folder: the tests name their paths plainly.
  std::string fullPath(const std::string& path) override {
    if (!path.empty() && path[0] == '/') return path;
    return workingFolder + "/" + path;
  }
  void chooseColour(ColourChoice choice) override { colour = choice; }
  std::optional<std::string> environmentVariable(const char* name) override {
    const auto it = settings.find(name);
    if (it == settings.end()) return std::nullopt;
    return it->second;
  }
  std::string programFolder() override { return programFolderPath; }
  SmallFile readSmallFile(const std::string& path, size_t) override {
    const auto it = smallFiles.find(path);
    return it != smallFiles.end() ? it->second : SmallFile{};
  }

  // The program in /opt/orbiloge/, with `file` as its settings file.
  static constexpr char kSettingsFilePath[] = "/opt/orbiloge/orbiloge.ini";
  void putSettingsFile(SmallFile file) {
    programFolderPath = "/opt/orbiloge/";
    smallFiles[kSettingsFilePath] = std::move(file);
  }

 private:
  Env& disk() {
    if (disk_ == nullptr) disk_ = newPlatformEnv();
    return *disk_;
  }
  std::unique_ptr<Env> disk_;
  LockState stateOf(bool held, const std::string& path) const {
    if (!held) return LockState::kNotHeld;
    return replacedNames.count(path) != 0 ? LockState::kReplaced : LockState::kCurrent;
  }
  LockFileResult machineLock(const std::string& key, std::string* reason) {
    if (heldLocks.count(key) != 0) return LockFileResult::kHeld;
    if (!machineLockProblem.empty()) {
      *reason = machineLockProblem;
      return LockFileResult::kUnavailable;
    }
    if (lockHeldElsewhere) return LockFileResult::kHeldElsewhere;
    heldLocks.insert(key);
    return LockFileResult::kHeld;
  }
};

// A ledger in memory: what is stored is kept, as the SQLite ledger keeps it.
class MemoryLedger : public Ledger {
 public:
  using Ledger::store;
  std::map<std::pair<uint32_t, uint32_t>, LedgerGroup> stored;
  std::map<std::pair<uint32_t, std::string>, std::string> storedNotes;
  std::optional<std::string> identity;
  LedgerPass pass;

  std::vector<LedgerGroup> groups() override {
    std::vector<LedgerGroup> all;
    for (const auto& [id, group] : stored) all.push_back(group);
    return all;
  }
  std::vector<LedgerEntry> entries() override {
    std::vector<LedgerEntry> all;
    for (const auto& [id, group] : stored) all.push_back(entryOf(group));
    return all;
  }
  std::vector<LedgerGroup> groupsOf(uint32_t orderNumber) override {
    std::vector<LedgerGroup> of;
    for (const auto& [id, group] : stored) {
      if (id.first == orderNumber) of.push_back(group);
    }
    return of;
  }
  std::optional<std::string> databaseIdentity() override { return identity; }
  void setDatabaseIdentity(const std::string& value) override { identity = value; }
  LedgerPass lastPass() override { return pass; }
  void recordPass(const LedgerPass& value) override {
    pass = value;
    passes.push_back(value);
  }
  // What the SQLite ledger's journal keeps, without letting anything go.
  LedgerJournal journal(int64_t since) override {
    LedgerJournal j;
    for (const LedgerPass& p : passes) {
      if (p.started >= since) j.passes.push_back(p);
    }
    j.lastPass = pass;
    for (const LedgerWrite& w : written) {
      if (w.writtenAt >= since) j.written.push_back(w);
    }
    for (const auto& [id, problem] : problems) j.problems.push_back(problem);
    for (const auto& [id, item] : staffItems) j.staffItems.push_back(item);
    j.summaryDay = summaryDay;
    return j;
  }
  void store(const LedgerChanges& changes) override {
    for (const LedgerGroup& group : changes.groups) {
      stored[{group.orderNumber, group.groupIndex}] = group;
    }
    for (const LedgerNote& note : changes.notes) {
      storedNotes[{note.orderNumber, note.topic}] = note.value;
      if (note.staffLine.empty()) {
        staffItems.erase({note.orderNumber, note.topic});
      } else {
        staffItems[{note.orderNumber, note.topic}] = {note.orderNumber, note.topic, note.staffLine,
                                                      note.performance, note.saidAt};
      }
    }
    for (const LedgerProblem& p : changes.problems) problems[{p.orderNumber, p.text}] = p;
    written.insert(written.end(), changes.written.begin(), changes.written.end());
    if (changes.summaryDay) summaryDay = *changes.summaryDay;
  }
  std::vector<LedgerPass> passes;
  std::vector<LedgerWrite> written;
  std::map<std::pair<uint32_t, std::string>, LedgerProblem> problems;
  std::map<std::pair<uint32_t, std::string>, LedgerStaffItem> staffItems;
  int32_t summaryDay = 0;
  std::vector<LedgerNote> notes() override {
    std::vector<LedgerNote> all;
    for (const auto& [id, value] : storedNotes) all.push_back({id.first, id.second, value});
    return all;
  }
  int markForRewrite(std::optional<uint32_t> orderNumber) override {
    int marked = 0;
    for (auto& [id, group] : stored) {
      if (group.state != LedgerState::kRemoved || (orderNumber && id.first != *orderNumber))
        continue;
      group.state = LedgerState::kToRewrite;
      ++marked;
    }
    return marked;
  }
};

// Installs a FakeEnv for the lifetime of the scope.
class ScopedFakeEnv {
 public:
  ScopedFakeEnv() { setEnvForTesting(&fake); }
  ~ScopedFakeEnv() { setEnvForTesting(nullptr); }
  FakeEnv fake;
};

// The calendar fields of a date and time, for tests that build dates.
inline CalendarFields calendarFields(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  CalendarFields f;
  f.year = static_cast<uint16_t>(y);
  f.month = static_cast<uint16_t>(mo);
  f.day = static_cast<uint16_t>(d);
  f.hour = static_cast<uint16_t>(h);
  f.minute = static_cast<uint16_t>(mi);
  f.second = static_cast<uint16_t>(s);
  return f;
}

}  // namespace orbiloge

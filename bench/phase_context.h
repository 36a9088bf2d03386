// What every measured phase process shares: a console that keeps only what
// the benchmark checks, the database options, the answer read from its file,
// the program's own walk over it, and the process's processor time and peak
// memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "feed/order_document.h"
#include "platform/box_office_db.h"
#include "platform/env.h"

namespace orbiloge::bench {

// Swallows the console, keeping only what the benchmark checks (the summary
// line and any failure), and keeps the real clock and settings.
class BenchEnv : public Env {
 public:
  BenchEnv();
  int64_t unixSeconds() override { return real_->unixSeconds(); }
  bool localCalendar(int64_t seconds, std::tm* out) override {
    return real_->localCalendar(seconds, out);
  }
  void sleepMilliseconds(uint32_t milliseconds) override { real_->sleepMilliseconds(milliseconds); }
  void waitForKey() override {}
  void writeOut(std::string_view text) override;
  void setTextAttribute(int) override {}
  void chooseColour(ColourChoice) override {}
  std::optional<std::string> environmentVariable(const char* name) override {
    return real_->environmentVariable(name);
  }
  std::string programFolder() override { return real_->programFolder(); }
  SmallFile readSmallFile(const std::string& path, size_t maxBytes) override {
    return real_->readSmallFile(path, maxBytes);
  }
  LockFileResult acquireInstanceLock(const std::string& name, std::string* reason) override {
    return real_->acquireInstanceLock(name, reason);
  }
  LockFileResult lockFileIdentity(const std::string& path, std::string* reason) override {
    return real_->lockFileIdentity(path, reason);
  }
  bool canReadFile(const std::string& path, std::string* reason) override {
    return real_->canReadFile(path, reason);
  }
  LockFileResult holdLockFile(const std::string& path, std::string* reason) override {
    return real_->holdLockFile(path, reason);
  }
  std::optional<std::string> fileIdentity(const std::string& path) override {
    return real_->fileIdentity(path);
  }
  LockState fileIdentityState(const std::string& path) override {
    return real_->fileIdentityState(path);
  }
  LockState lockFileState(const std::string& path) override { return real_->lockFileState(path); }
  void releaseFileLocks() override { real_->releaseFileLocks(); }
  bool isRegularFile(const std::string& path) override { return real_->isRegularFile(path); }
  bool replaceFile(const std::string& from, const std::string& to, std::string* reason) override {
    return real_->replaceFile(from, to, reason);
  }
  std::unique_ptr<AppendFile> openForAppending(const std::string& path,
                                               std::string* reason) override {
    return real_->openForAppending(path, reason);
  }
  std::optional<std::string> readFileStart(const std::string& path, size_t maxBytes) override {
    return real_->readFileStart(path, maxBytes);
  }
  EntryKind entryKind(const std::string& path, std::string* problem) override {
    return real_->entryKind(path, problem);
  }
  bool renameToFreeName(const std::string& from, const std::string& to,
                        std::string* reason) override {
    return real_->renameToFreeName(from, to, reason);
  }
  std::string fullPath(const std::string& path) override { return real_->fullPath(path); }
  std::string folderOf(const std::string& path) override { return real_->folderOf(path); }

  std::string summary;      // the last "INFO[" line
  uint64_t summaries = 0;   // the "INFO[" lines
  uint64_t created = 0;     // the rows created, summed over the summary lines
  uint64_t present = 0;     // the groups already present, likewise
  std::string systemError;  // the last line holding "SYSTEM ERROR"
  uint64_t errorLines = 0;  // the other lines holding "ERROR"
  // The last line the ledger made the program say: the ledger unavailable
  // or set aside, a group removed or lost. None is expected.
  std::string ledgerWarning;

 private:
  std::unique_ptr<Env> real_;
};

// Puts a BenchEnv in place of the platform's for its lifetime.
struct ScopedBenchEnv {
  ScopedBenchEnv();
  ~ScopedBenchEnv();
  BenchEnv env;
};

// The options every phase opens the database with: the password from
// ORBILOGE_DB_PASSWORD when set.
DbOpenOptions openOptions();

// The database that the path `path` names, read as the program reads its
// argument; fails on an argument the program refuses.
DatabaseArgument databaseAt(const std::string& path);

// Reads the answer at `path`; fails when it holds no list of orders.
WindowOrders loadAnswer(const std::string& path);

// The walk the import run makes over one answer (walkOrders), without the
// database: the number of performance groups of the orders it imports (paid,
// with a whole order number).
size_t walkDocument(const WindowOrders& answer);

// The reserve columns the program's writer sets, in its order.
std::vector<std::string> writtenColumns();

// Processor time of this process so far, user and system: the part of a
// phase's wall time that does not wait for the disk.
double cpuSeconds();

// Peak resident set of this process in kB, from the kernel's high-water mark
// (-1 when unknown). A measured phase runs in a process of its own, started
// by exec, so the mark covers that phase and nothing before it.
long peakResidentKb();

}  // namespace orbiloge::bench

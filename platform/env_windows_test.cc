/*
 * Tests the Windows Env from newPlatformEnv against the Win32 API and the C run-time called
 * directly: UTF-8 environment reads, the local calendar under TZ, the clock, named global mutexes,
 * unshared lock files, file identities, full paths and renames. Several tests make a second Env in
 * this same process to stand for another process, and expect it to see a lock as held elsewhere.
 * ScopedVariable restores the environment and ScopedFolder removes its temporary folder when each
 * test ends, so no test leaves state for the next.
 */
#include "platform/windows_api.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/env.h"

namespace orbiloge {
namespace {

// Sets a variable of the process environment for the lifetime of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    // The returned pointer may point into the run-time's environment table, which _wputenv_s below
    // can change, so the old value is copied into saved_ first; a null pointer leaves saved_
    // empty, and the destructor then removes the variable.
    const wchar_t* old = _wgetenv(name);
    if (old != nullptr) saved_ = old;
    _wputenv_s(name, value);
  }
  ~ScopedVariable() {
    // An empty value removes the variable.
    _wputenv_s(name_.c_str(), saved_.has_value() ? saved_->c_str() : L"");
    // The run-time reads TZ only in _tzset, so without this call a restored TZ would not apply to
    // later conversions and the last test case's zone would stay in force.
    _tzset();
  }

 private:
  std::wstring name_;
  std::optional<std::wstring> saved_;
};

TEST(WindowsEnvTest, EnvironmentVariablesArriveAsUtf8) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  // The variable is set through the wide API with non-ASCII characters; the narrow expectation
  // below holds only if this source is compiled as UTF-8.
  ScopedVariable password(L"ORBILOGE_TEST_SETTING", L"Sc\u00e8ne \u20ac \u0141\u00f3d\u017a 42");
  EXPECT_EQ(platform->environmentVariable("ORBILOGE_TEST_SETTING"), "Scène € Łódź 42");
  // An unset name gives nullopt, not an empty string.
  EXPECT_EQ(platform->environmentVariable("ORBILOGE_TEST_SETTING_NEVER_SET"), std::nullopt);
}

TEST(WindowsEnvTest, LocalCalendarFollowsTheTimeZone) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  // Worked cases for 16:30:12 UTC: UTC0 keeps 16:30 on the 10th; EST5 is five hours behind, giving
  // 11:30 on the 10th; JST-9 is nine hours ahead, 25:30, which rolls over to 01:30 on the 11th.
  struct Case {
    const wchar_t* zone;
    int hour;
    int day;
  } cases[] = {
      {L"UTC0", 16, 10},
      {L"EST5", 11, 10},
      {L"JST-9", 1, 11},
  };
  // 10 May 2024 16:30:12 UTC.
  const int64_t instant = 1715358612;
  for (const Case& c : cases) {
    // Each iteration sets its own TZ, and the destructor restores the old value before the next
    // case.
    ScopedVariable zone(L"TZ", c.zone);
    _tzset();
    std::tm tm{};
    ASSERT_TRUE(platform->localCalendar(instant, &tm));
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 mean 2024 and May; no zone here
    // moves the date into another month.
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 4);
    EXPECT_EQ(tm.tm_mday, c.day);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, 30);
    EXPECT_EQ(tm.tm_sec, 12);
  }
}

TEST(WindowsEnvTest, LocalCalendarRefusesWhatTheRunTimeCannotBreakDown) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::tm tm{};
  // Past the year 3000, the last the C run-time converts.
  EXPECT_FALSE(platform->localCalendar(int64_t{40000000000}, &tm));
  // A negative instant, before 1970, is refused too.
  EXPECT_FALSE(platform->localCalendar(-1000000, &tm));
}

TEST(WindowsEnvTest, ClockReadsTheSystemTime) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  // The run-time clock is read on both sides of the call, so unixSeconds must count the same
  // seconds since 1970, within that window.
  const int64_t before = static_cast<int64_t>(_time64(nullptr));
  const int64_t now = platform->unixSeconds();
  const int64_t after = static_cast<int64_t>(_time64(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  // A floor that a zero or small count fails.
  EXPECT_GT(now, int64_t{1700000000});
}

// A second environment of this process stands for another process: it never
// made the mutex, so it finds the name taken.
TEST(WindowsEnvTest, InstanceLockIsAGlobalMutexHeldForTheProcessLife) {
  const std::string pid = std::to_string(GetCurrentProcessId());
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::unique_ptr<Env> other = newPlatformEnv();

  // The process id keeps parallel test runs apart, since the mutex name is global.
  const std::string mine = "orbiloge-test-mine-" + pid;
  std::string reason;
  EXPECT_EQ(platform->acquireInstanceLock(mine, &reason), LockFileResult::kHeld);
  // A second request from the same Env is kHeld again, not a conflict.
  EXPECT_EQ(platform->acquireInstanceLock(mine, &reason), LockFileResult::kHeld);
  EXPECT_EQ(other->acquireInstanceLock(mine, &reason), LockFileResult::kHeldElsewhere);

  const std::string taken = "orbiloge-test-taken-" + pid;
  const std::wstring takenName =
      L"Global\\orbiloge-test-taken-" + std::to_wstring(GetCurrentProcessId());
  HANDLE holder = CreateMutexW(nullptr, FALSE, takenName.c_str());
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(platform->acquireInstanceLock(taken, &reason), LockFileResult::kHeldElsewhere);
  // Closing the only handle destroys the named mutex, so the next request can create it.
  CloseHandle(holder);
  // The mutex went with its last handle: nothing is left behind.
  EXPECT_EQ(platform->acquireInstanceLock(taken, &reason), LockFileResult::kHeld);
  // None of the calls above, held or held elsewhere, wrote a reason.
  EXPECT_EQ(reason, "");
}

std::string utf8Of(const std::wstring& wide) {
  // std::filesystem::path converts the wide text to UTF-8; u8string gives char8_t, so its bytes
  // are copied into a plain std::string.
  const std::u8string text = std::filesystem::path(wide).u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder under the temporary folder, removed with what it holds.
class ScopedFolder {
 public:
  ScopedFolder() {
    wchar_t base[MAX_PATH + 1];
    // The temporary path returned ends with a backslash, so the name is appended directly.
    GetTempPathW(MAX_PATH + 1, base);
    // The process id and the tick count keep the folder name apart from other runs and from
    // earlier folders.
    path_ = std::wstring(base) + L"orbiloge-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScopedFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing during teardown.
    std::filesystem::remove_all(std::filesystem::path(path_), ignored);
  }
  std::wstring wide(const wchar_t* name) const { return path_ + L"\\" + name; }
  // The same path in the UTF-8 form that Env methods take.
  std::string utf8(const wchar_t* name) const { return utf8Of(wide(name)); }

 private:
  std::wstring path_;
};

bool exists(const std::wstring& path) {
  // True for folders as well as files.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A second environment of this process stands for another process: its open
// of the file is refused like another process's would be.
TEST(WindowsEnvTest, ALockFileIsHeldWithoutSharing) {
  ScopedFolder folder;
  // The non-ASCII name checks that the UTF-8 path reaches the wide file API unchanged.
  const std::string path = folder.utf8(L"Th\u00e9\u00e2tre.mdb.orbiloge-lock");
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::unique_ptr<Env> other = newPlatformEnv();
  std::string reason;
  ASSERT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeld) << reason;
  EXPECT_TRUE(exists(folder.wide(L"Th\u00e9\u00e2tre.mdb.orbiloge-lock")));
  // Holding it again from the same Env succeeds.
  EXPECT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeld);
  // The probe allows every kind of sharing, so its failure means the Env's handle shares nothing.
  const HANDLE probe =
      CreateFileW(folder.wide(L"Th\u00e9\u00e2tre.mdb.orbiloge-lock").c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(probe, INVALID_HANDLE_VALUE);
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(other->holdLockFile(path, &reason), LockFileResult::kHeldElsewhere);
  // Tried again for two seconds first.
  EXPECT_GE(GetTickCount64() - start, 1900u);
}

TEST(WindowsEnvTest, ALockFileLetGoWithinTwoSecondsIsTaken) {
  ScopedFolder folder;
  const std::wstring wide = folder.wide(L"corvala.mdb.orbiloge-lock");
  // Another copy holds it, and stops a moment later: its file goes with its
  // handle.
  HANDLE holder = CreateFileW(wide.c_str(), GENERIC_READ | DELETE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // The holder is closed after 300 ms, inside the retry window, so holdLockFile must succeed by
  // retrying rather than on its first try.
  std::thread stopping([holder] {
    Sleep(300);
    CloseHandle(holder);
  });
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  EXPECT_EQ(platform->holdLockFile(folder.utf8(L"corvala.mdb.orbiloge-lock"), &reason),
            LockFileResult::kHeld)
      << reason;
  stopping.join();
  // The holder's file was deleted on close, so a file here was created by holdLockFile itself.
  EXPECT_TRUE(exists(wide));
}

TEST(WindowsEnvTest, ALockFileThatCannotBeMadeIsUnavailableWithTheReason) {
  ScopedFolder folder;
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  // A missing parent folder is kUnavailable with a reason, kept apart from kHeldElsewhere.
  EXPECT_EQ(platform->holdLockFile(folder.utf8(L"missing\\x.mdb.orbiloge-lock"), &reason),
            LockFileResult::kUnavailable);
  EXPECT_FALSE(reason.empty());
}

void makeFile(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// A folder under the lock file's name is no lock file, not one held by
// another copy.
TEST(WindowsEnvTest, AFolderInPlaceOfTheLockFileIsUnavailable) {
  ScopedFolder folder;
  ASSERT_NE(CreateDirectoryW(folder.wide(L"x.mdb.orbiloge-lock").c_str(), nullptr), 0);
  std::string reason;
  EXPECT_EQ(newPlatformEnv()->holdLockFile(folder.utf8(L"x.mdb.orbiloge-lock"), &reason),
            LockFileResult::kUnavailable);
  // The same fixed reason that canReadFile gives for an empty path.
  EXPECT_EQ(reason, "pas un fichier ordinaire");
}

// Every name of one file reaches one lock: a hard link in another folder,
// another spelling. A second environment stands for another process.
TEST(WindowsEnvTest, TheLockOfAFileIsTheLockOfEveryNameOfIt) {
  ScopedFolder folder;
  ASSERT_NE(CreateDirectoryW(folder.wide(L"a").c_str(), nullptr), 0);
  ASSERT_NE(CreateDirectoryW(folder.wide(L"b").c_str(), nullptr), 0);
  // After the hard link below, a\corvala.mdb and b\copie.mdb are one file; b\autre.mdb is another.
  makeFile(folder.wide(L"a\\corvala.mdb"));
  ASSERT_NE(CreateHardLinkW(folder.wide(L"b\\copie.mdb").c_str(),
                            folder.wide(L"a\\corvala.mdb").c_str(), nullptr),
            0);
  makeFile(folder.wide(L"b\\autre.mdb"));
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  ASSERT_EQ(platform->lockFileIdentity(folder.utf8(L"a\\corvala.mdb"), &reason),
            LockFileResult::kHeld)
      << reason;
  // The second name takes a detour through "..", another spelling of the same file.
  for (const wchar_t* name : {L"b\\copie.mdb", L"b\\..\\a\\corvala.mdb"}) {
    EXPECT_EQ(platform->lockFileIdentity(folder.utf8(name), &reason), LockFileResult::kHeld);
    // A fresh Env on each call stands for another process.
    EXPECT_EQ(newPlatformEnv()->lockFileIdentity(folder.utf8(name), &reason),
              LockFileResult::kHeldElsewhere);
  }
  // A different file in the same folder is not covered by the lock.
  EXPECT_EQ(newPlatformEnv()->lockFileIdentity(folder.utf8(L"b\\autre.mdb"), &reason),
            LockFileResult::kHeld);
  // A missing file has no identity.
  reason.clear();
  EXPECT_EQ(platform->lockFileIdentity(folder.utf8(L"absent.mdb"), &reason),
            LockFileResult::kUnavailable);
  EXPECT_FALSE(reason.empty());
}

// A restored copy renamed over the database is another file; a held lock
// file can be neither removed nor replaced. Released, both locks are free
// for another process, and the lock file is gone with its handle.
TEST(WindowsEnvTest, ADatabaseReplacedUnderItsNameIsSeenAndLockedAgain) {
  ScopedFolder folder;
  makeFile(folder.wide(L"corvala.mdb"));
  makeFile(folder.wide(L"restauree.mdb"));
  const std::string database = folder.utf8(L"corvala.mdb");
  const std::string lockFile = folder.utf8(L"corvala.mdb.orbiloge-lock");
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  // Before any lock is taken, the state is kNotHeld.
  EXPECT_EQ(platform->fileIdentityState(database), LockState::kNotHeld);
  ASSERT_EQ(platform->lockFileIdentity(database, &reason), LockFileResult::kHeld) << reason;
  ASSERT_EQ(platform->holdLockFile(lockFile, &reason), LockFileResult::kHeld) << reason;
  EXPECT_EQ(platform->fileIdentityState(database), LockState::kCurrent);
  EXPECT_EQ(platform->lockFileState(lockFile), LockState::kCurrent);

  // The delete fails, returning 0, because the held lock file's handle allows no delete sharing.
  EXPECT_EQ(DeleteFileW(folder.wide(L"corvala.mdb.orbiloge-lock").c_str()), 0);
  EXPECT_EQ(platform->lockFileState(lockFile), LockState::kCurrent);
  // The rename succeeds while the identity is locked; afterwards the name leads to a different
  // file, which fileIdentityState reports as kReplaced.
  ASSERT_NE(MoveFileExW(folder.wide(L"restauree.mdb").c_str(), folder.wide(L"corvala.mdb").c_str(),
                        MOVEFILE_REPLACE_EXISTING),
            0);
  EXPECT_EQ(platform->fileIdentityState(database), LockState::kReplaced);

  // Releasing drops both locks at once; both states go back to kNotHeld.
  platform->releaseFileLocks();
  EXPECT_EQ(platform->fileIdentityState(database), LockState::kNotHeld);
  EXPECT_EQ(platform->lockFileState(lockFile), LockState::kNotHeld);
  EXPECT_FALSE(exists(folder.wide(L"corvala.mdb.orbiloge-lock")));
  const std::unique_ptr<Env> other = newPlatformEnv();
  EXPECT_EQ(other->lockFileIdentity(database, &reason), LockFileResult::kHeld) << reason;
  EXPECT_EQ(other->holdLockFile(lockFile, &reason), LockFileResult::kHeld) << reason;
  other->releaseFileLocks();
}

// Every name of one file gives one identity, a copy renamed over the name
// another. The identity names the lock: the mutex "orbiloge-<identity>", made
// by another, stands for a copy that holds the file.
TEST(WindowsEnvTest, TheIdentityOfAFileIsTheSameByEveryNameAndNamesItsLock) {
  ScopedFolder folder;
  makeFile(folder.wide(L"corvala.mdb"));
  ASSERT_NE(CreateHardLinkW(folder.wide(L"copie.mdb").c_str(), folder.wide(L"corvala.mdb").c_str(),
                            nullptr),
            0);
  makeFile(folder.wide(L"restauree.mdb"));
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::optional<std::string> identity = platform->fileIdentity(folder.utf8(L"corvala.mdb"));
  ASSERT_TRUE(identity.has_value());
  // The identity has a fixed length of 25 characters.
  EXPECT_EQ(identity->size(), 25u);
  EXPECT_EQ(platform->fileIdentity(folder.utf8(L"copie.mdb")), identity);

  // The identity is widened one char at a time, so this name matches only if the identity is
  // ASCII.
  const std::wstring mutexName =
      L"Global\\orbiloge-" + std::wstring(identity->begin(), identity->end());
  HANDLE holder = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  ASSERT_NE(holder, nullptr);
  std::string reason;
  EXPECT_EQ(platform->lockFileIdentity(folder.utf8(L"copie.mdb"), &reason),
            LockFileResult::kHeldElsewhere);
  CloseHandle(holder);

  ASSERT_NE(MoveFileExW(folder.wide(L"restauree.mdb").c_str(), folder.wide(L"corvala.mdb").c_str(),
                        MOVEFILE_REPLACE_EXISTING),
            0);
  const std::optional<std::string> restored = platform->fileIdentity(folder.utf8(L"corvala.mdb"));
  ASSERT_TRUE(restored.has_value());
  // The copy renamed over the name has an identity of its own.
  EXPECT_NE(*restored, *identity);
  EXPECT_EQ(platform->fileIdentity(folder.utf8(L"absent.mdb")), std::nullopt);
  // Neither a missing file nor an empty path has an identity.
  EXPECT_EQ(platform->fileIdentity(folder.utf8(L"")), std::nullopt);
}

TEST(WindowsEnvTest, OnlyAnExistingFileCanBeRead) {
  ScopedFolder folder;
  makeFile(folder.wide(L"x.mdb"));
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  EXPECT_TRUE(platform->canReadFile(folder.utf8(L"x.mdb"), &reason)) << reason;
  EXPECT_FALSE(platform->canReadFile(folder.utf8(L"y.mdb"), &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(platform->canReadFile(folder.utf8(L""), &reason));
  // An empty path fails as not a regular file, with a fixed reason.
  EXPECT_EQ(reason, "pas un fichier ordinaire");
}

TEST(WindowsEnvTest, FullPathsAndFiles) {
  ScopedFolder folder;
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const HANDLE file = CreateFileW(folder.wide(L"x.mdb").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  const std::string full = folder.utf8(L"x.mdb");
  // Backslashes, forward slashes, "." and ".." all resolve, even through sub, which does not
  // exist.
  EXPECT_EQ(platform->fullPath(folder.utf8(L"sub\\..\\.\\x.mdb")), full);
  EXPECT_EQ(platform->fullPath(folder.utf8(L"sub/../x.mdb")), full);
  EXPECT_TRUE(platform->isRegularFile(full));
  EXPECT_FALSE(platform->isRegularFile(folder.utf8(L"y.mdb")));
  EXPECT_FALSE(platform->isRegularFile(folder.utf8(L"")));
  wchar_t current[MAX_PATH + 1];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH + 1, current), 0u);
  std::wstring expected = current;
  // The current directory ends in a backslash only at a drive root, so one is added only when it
  // is missing.
  if (expected.back() != L'\\') expected += L'\\';
  expected += L"y.mdb";
  // A relative name resolves against the current directory even though y.mdb does not exist.
  EXPECT_EQ(platform->fullPath("y.mdb"), utf8Of(expected));
}

TEST(WindowsEnvTest, AFileIsRenamedOverAnotherUnlessAProcessHoldsItOpen) {
  ScopedFolder folder;
  makeFile(folder.wide(L"journal \u00e9.log"));
  makeFile(folder.wide(L"journal \u00e9.log.1"));
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::string from = folder.utf8(L"journal \u00e9.log");
  const std::string to = folder.utf8(L"journal \u00e9.log.1");
  // As the C run-time opens a file for appending: shared for reading and
  // writing, not for deleting or renaming.
  FILE* held = _wfopen(folder.wide(L"journal \u00e9.log").c_str(), L"ab");
  ASSERT_NE(held, nullptr);
  std::string reason;
  // The rename fails while the source is open for appending, and the source stays in place.
  EXPECT_FALSE(platform->replaceFile(from, to, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(exists(folder.wide(L"journal \u00e9.log")));
  std::fclose(held);
  // Once the handle is closed, the source replaces the existing target, and only the target name
  // remains.
  EXPECT_TRUE(platform->replaceFile(from, to, &reason)) << reason;
  EXPECT_FALSE(exists(folder.wide(L"journal \u00e9.log")));
  EXPECT_TRUE(exists(folder.wide(L"journal \u00e9.log.1")));
}

}  // namespace
}  // namespace orbiloge

/*
 * Exercises the POSIX environment's locks and file checks through the Env objects that
 * newPlatformEnv makes. Each test runs in a fixture that points TMPDIR at a fresh folder made by
 * mkdtemp, restores TMPDIR afterwards and deletes the folder. The tests cover several kinds of
 * lock: instance locks by name, identity locks taken on a file reached by any of its names, and
 * lock files held open. They also check releasing those locks and what becomes of them when a
 * restore puts new files under the locked names. A last group checks fullPath, isRegularFile,
 * canReadFile and fileIdentity.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"

namespace orbiloge {
namespace {

namespace fs = std::filesystem;

// Points TMPDIR at a fresh folder for the lifetime of the test.
class PosixEnvLockTest : public ::testing::Test {
 protected:
  PosixEnvLockTest() {
    const char* old = getenv("TMPDIR");
    // saved_ stays empty when TMPDIR was unset, so the destructor unsets it rather than setting it
    // to an empty value.
    if (old != nullptr) saved_ = old;
    std::string pattern = (fs::temp_directory_path() / "orbiloge-lock-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the writable buffer, creates the folder with mode 0700 and
    // returns that same buffer.
    folder_ = mkdtemp(pattern.data());
    // acquireInstanceLock puts its "<name>.lock" files in the folder TMPDIR names, as the first
    // test checks, so every lock of a test stays inside this folder.
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~PosixEnvLockTest() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    // The error_code overload reports a failed removal instead of throwing it out of a destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string folder_;

 private:
  std::optional<std::string> saved_;
};

// flock conflicts between two open descriptions of one file even inside one
// process, so a second environment stands for another process.
TEST_F(PosixEnvLockTest, LockFileInTheTemporaryFolder) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::unique_ptr<Env> other = newPlatformEnv();
  std::string reason;
  // The first acquisition creates the lock file under TMPDIR, which the next line checks.
  EXPECT_EQ(platform->acquireInstanceLock("orbiloge-0123456789abcdef", &reason),
            LockFileResult::kHeld);
  EXPECT_TRUE(fs::exists(fs::path(folder_) / "orbiloge-0123456789abcdef.lock"));
  // Asking again through the same Env is not a conflict: the lock it already holds is reported as
  // held.
  EXPECT_EQ(platform->acquireInstanceLock("orbiloge-0123456789abcdef", &reason),
            LockFileResult::kHeld);
  EXPECT_EQ(other->acquireInstanceLock("orbiloge-0123456789abcdef", &reason),
            LockFileResult::kHeldElsewhere);
  // A different name is a different file and so an independent lock.
  EXPECT_EQ(other->acquireInstanceLock("orbiloge-fedcba9876543210", &reason),
            LockFileResult::kHeld);
  // Neither kHeld nor kHeldElsewhere writes a reason; only kUnavailable explains itself.
  EXPECT_EQ(reason, "");
}

TEST_F(PosixEnvLockTest, HeldUntilTheHolderLetsGo) {
  const std::string path = folder_ + "/orbiloge-held.lock";
  // This descriptor, exclusively flocked, stands for a copy of the program that already holds the
  // lock.
  const int holder = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  // The Env's attempt fails at once rather than waiting, or the test would hang here.
  EXPECT_EQ(platform->acquireInstanceLock("orbiloge-held", &reason),
            LockFileResult::kHeldElsewhere);
  // Closing the only descriptor drops its flock, so the next attempt reuses the existing file.
  close(holder);
  // The file is still there; its lock is not.
  EXPECT_EQ(platform->acquireInstanceLock("orbiloge-held", &reason), LockFileResult::kHeld);
}

// A lock that cannot be made must not pass for one that is held.
TEST_F(PosixEnvLockTest, ALockThatCannotBeMadeSaysWhy) {
  // The lock folder does not exist, so creating the lock file fails with ENOENT.
  setenv("TMPDIR", (folder_ + "/missing/folder").c_str(), 1);
  std::string reason;
  EXPECT_EQ(newPlatformEnv()->acquireInstanceLock("orbiloge-nowhere", &reason),
            LockFileResult::kUnavailable);
  EXPECT_EQ(reason, "No such file or directory");
  // A symbolic link planted under the lock's name is not followed.
  const std::string target = folder_ + "/target";
  // A dangling link whose target does not exist; following it would create the target.
  fs::create_symlink(target, folder_ + "/orbiloge-link.lock");
  setenv("TMPDIR", folder_.c_str(), 1);
  // Cleared so that the check below sees only the reason from this call.
  reason.clear();
  EXPECT_EQ(newPlatformEnv()->acquireInstanceLock("orbiloge-link", &reason),
            LockFileResult::kUnavailable);
  EXPECT_NE(reason, "");
  EXPECT_FALSE(fs::exists(target));
}

// Every name of one file reaches one lock: a hard link in another folder, a
// symbolic link, another spelling. Two environments stand for two processes.
TEST_F(PosixEnvLockTest, TheLockOfAFileIsTheLockOfEveryNameOfIt) {
  fs::create_directory(folder_ + "/a");
  fs::create_directory(folder_ + "/b");
  const std::string file = folder_ + "/a/corvala.db";
  { std::ofstream(file) << "SQLite format 3"; }
  // A hard link shares the inode, the symbolic link resolves to it, and the third spelling below
  // reaches it through ".." and ".".
  fs::create_hard_link(file, folder_ + "/b/copie.db");
  fs::create_symlink(file, folder_ + "/b/lien.db");
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  ASSERT_EQ(platform->lockFileIdentity(file, &reason), LockFileResult::kHeld) << reason;
  for (const std::string& name :
       {folder_ + "/b/copie.db", folder_ + "/b/lien.db", folder_ + "/b/../a/./corvala.db"}) {
    // The same process, by another name: held already.
    EXPECT_EQ(platform->lockFileIdentity(name, &reason), LockFileResult::kHeld) << name;
    // A fresh Env for each name holds nothing yet, so kHeldElsewhere can only come from the first
    // Env's lock on the same file.
    const std::unique_ptr<Env> other = newPlatformEnv();
    EXPECT_EQ(other->lockFileIdentity(name, &reason), LockFileResult::kHeldElsewhere) << name;
  }
  // Apart from the record locks a database engine takes on the file.
  const int engine = open(file.c_str(), O_RDWR);
  ASSERT_GE(engine, 0);
  // l_start and l_len left at zero cover the whole file; the write lock must succeed while the
  // identity lock is held.
  struct flock record = {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(engine, F_SETLK, &record), 0);
  // Closing any descriptor of a file drops every fcntl record lock this process holds on it.
  close(engine);
  // Another file is another lock; the file is never written.
  const std::string otherFile = folder_ + "/b/autre.db";
  { std::ofstream(otherFile) << "x"; }
  EXPECT_EQ(newPlatformEnv()->lockFileIdentity(otherFile, &reason), LockFileResult::kHeld);
  // 15 is the length of the text written at the start, so taking the locks wrote nothing into the
  // file.
  EXPECT_EQ(fs::file_size(file), 15u);
}

TEST_F(PosixEnvLockTest, OnlyAnExistingPlainFileCanBeLockedOrRead) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::string fifo = folder_ + "/fifo.db";
  // Opening a FIFO for reading waits for a writer, so the refusal must come before any open.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder_ + "/missing.db", "No such file or directory"},
      {folder_ + "/missing/x.db", "No such file or directory"},
      {folder_, "pas un fichier ordinaire"},
      // Neither blocks.
      {fifo, "pas un fichier ordinaire"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(platform->canReadFile(c.path, &reason)) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
    // Cleared so that lockFileIdentity's reason is compared on its own.
    reason.clear();
    EXPECT_EQ(platform->lockFileIdentity(c.path, &reason), LockFileResult::kUnavailable) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  const std::string file = folder_ + "/corvala.db";
  { std::ofstream(file) << "x"; }
  std::string reason;
  EXPECT_TRUE(platform->canReadFile(file, &reason));
  // Root bypasses permission bits, so the unreadable case is checked only for other users.
  if (geteuid() != 0) {
    // Mode 0 removes read permission; the open then fails with EACCES.
    chmod(file.c_str(), 0);
    EXPECT_FALSE(platform->canReadFile(file, &reason));
    EXPECT_EQ(reason, "Permission denied");
  }
}

// A restore from a backup puts new files under the names the locks were
// taken by: each way it can, what the locks say of the names, and that once
// released they are taken again on the new files, which another process
// then finds held.
TEST_F(PosixEnvLockTest, ANameThatGivesAnotherFileIsSeenAndLockedAgain) {
  // The temporary stream is closed at the end of the full expression, so the text is on disk when
  // write returns.
  const auto write = [](const std::string& path, const char* text) { std::ofstream(path) << text; };
  // Each case gives a way of restoring and what fileIdentityState and lockFileState then report
  // for the two names.
  const struct {
    const char* name;
    void (*restore)(const std::string& folder);
    LockState database;
    LockState lockFile;
  } cases[] = {
      {"nothing", [](const std::string&) {}, LockState::kCurrent, LockState::kCurrent},
      {"database renamed over",
       [](const std::string& f) { fs::rename(f + "/copie.db", f + "/corvala.db"); },
       LockState::kReplaced, LockState::kCurrent},
      {"database removed", [](const std::string& f) { fs::remove(f + "/corvala.db"); },
       LockState::kReplaced, LockState::kCurrent},
      {"lock file removed",
       [](const std::string& f) { fs::remove(f + "/corvala.db.orbiloge-lock"); },
       LockState::kCurrent, LockState::kReplaced},
      {"lock file replaced",
       [](const std::string& f) {
         std::ofstream(f + "/nouveau") << "";
         // The lock file's name now leads to another inode than the one held open.
         fs::rename(f + "/nouveau", f + "/corvala.db.orbiloge-lock");
       },
       LockState::kCurrent, LockState::kReplaced},
      {"folder copied back",
       [](const std::string& f) {
         // Copy, remove and rename back leave every name on a new inode, so both locks read
         // kReplaced.
         fs::copy(f, f + ".sauvegarde", fs::copy_options::recursive);
         fs::remove_all(f);
         fs::rename(f + ".sauvegarde", f);
       },
       LockState::kReplaced, LockState::kReplaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder: the first four letters plus the case's index, e.g. "database
    // renamed over" at index 1 gives "data1" and "database removed" gives "data2".
    const std::string folder =
        folder_ + "/" + std::string(c.name).substr(0, 4) + std::to_string(&c - cases);
    fs::create_directory(folder);
    const std::string database = folder + "/corvala.db";
    const std::string lockFile = database + ".orbiloge-lock";
    write(database, "SQLite format 3");
    write(folder + "/copie.db", "SQLite format 3");
    const std::unique_ptr<Env> platform = newPlatformEnv();
    std::string reason;
    // Before any lock is taken, both names read kNotHeld.
    EXPECT_EQ(platform->fileIdentityState(database), LockState::kNotHeld);
    EXPECT_EQ(platform->lockFileState(lockFile), LockState::kNotHeld);
    ASSERT_EQ(platform->lockFileIdentity(database, &reason), LockFileResult::kHeld) << reason;
    ASSERT_EQ(platform->holdLockFile(lockFile, &reason), LockFileResult::kHeld) << reason;
    c.restore(folder);
    EXPECT_EQ(platform->fileIdentityState(database), c.database);
    EXPECT_EQ(platform->lockFileState(lockFile), c.lockFile);

    // Release forgets both locks, so both names read kNotHeld whatever the restore did.
    platform->releaseFileLocks();
    EXPECT_EQ(platform->fileIdentityState(database), LockState::kNotHeld);
    EXPECT_EQ(platform->lockFileState(lockFile), LockState::kNotHeld);
    // After "database removed" there is no file to lock, so one is written again.
    if (!fs::exists(database)) write(database, "SQLite format 3");
    ASSERT_EQ(platform->lockFileIdentity(database, &reason), LockFileResult::kHeld) << reason;
    ASSERT_EQ(platform->holdLockFile(lockFile, &reason), LockFileResult::kHeld) << reason;
    EXPECT_EQ(platform->fileIdentityState(database), LockState::kCurrent);
    EXPECT_EQ(platform->lockFileState(lockFile), LockState::kCurrent);
    // A new Env standing for another process must find the locks taken on the new files.
    const std::unique_ptr<Env> other = newPlatformEnv();
    EXPECT_EQ(other->lockFileIdentity(database, &reason), LockFileResult::kHeldElsewhere);
    EXPECT_EQ(other->holdLockFile(lockFile, &reason), LockFileResult::kHeldElsewhere);
  }
}

// Released, the locks are free for another process; the machine-wide lock of
// a name stays.
TEST_F(PosixEnvLockTest, ReleasedFileLocksAreFreeForAnotherProcess) {
  const std::string database = folder_ + "/corvala.db";
  { std::ofstream(database) << "SQLite format 3"; }
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::unique_ptr<Env> other = newPlatformEnv();
  std::string reason;
  ASSERT_EQ(platform->lockFileIdentity(database, &reason), LockFileResult::kHeld);
  ASSERT_EQ(platform->holdLockFile(database + ".orbiloge-lock", &reason), LockFileResult::kHeld);
  ASSERT_EQ(platform->acquireInstanceLock("orbiloge-0123456789abcdef", &reason),
            LockFileResult::kHeld);
  platform->releaseFileLocks();
  // Release leaves the lock file on disk; only the lock on it goes.
  EXPECT_TRUE(fs::exists(database + ".orbiloge-lock"));
  EXPECT_EQ(other->lockFileIdentity(database, &reason), LockFileResult::kHeld);
  EXPECT_EQ(other->holdLockFile(database + ".orbiloge-lock", &reason), LockFileResult::kHeld);
  // releaseFileLocks leaves the instance lock in place, so the other Env still finds it held.
  EXPECT_EQ(other->acquireInstanceLock("orbiloge-0123456789abcdef", &reason),
            LockFileResult::kHeldElsewhere);
}

TEST_F(PosixEnvLockTest, ALockFileIsMadeForEveryoneAndHeld) {
  const std::string path = folder_ + "/corvala.db.orbiloge-lock";
  // A mask of 077 would strip the group and other bits from the mode that open creates; the mode
  // checked below shows the file gets 0666 all the same.
  const mode_t savedMask = umask(077);
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::unique_ptr<Env> other = newPlatformEnv();
  std::string reason;
  EXPECT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeld);
  // The mask is process-wide, so it is put back as soon as the file is made.
  umask(savedMask);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u);
  // Holding the file writes nothing into it.
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeld);
  // Another open of the file, as another process would make it.
  EXPECT_EQ(other->holdLockFile(path, &reason), LockFileResult::kHeldElsewhere);
  const int probe = open(path.c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  // A plain exclusive flock on a new descriptor fails, so the hold is visible to any process that
  // uses flock.
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
  close(probe);
}

TEST_F(PosixEnvLockTest, AnExistingLockFileIsTakenAsItIs) {
  const std::string path = folder_ + "/corvala.db.orbiloge-lock";
  // Mode 0600, unlike the 0666 the Env gives the files it makes, lets the last check tell whether
  // the Env changed the mode.
  const int holder = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  EXPECT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeldElsewhere);
  close(holder);
  // Once the holder has closed, the existing file is held as it is.
  EXPECT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeld);
  // Someone else's file keeps its mode.
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(PosixEnvLockTest, ALockFileThatCannotBeMadeIsUnavailableWithTheReason) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  EXPECT_EQ(platform->holdLockFile(folder_ + "/missing/x.db.orbiloge-lock", &reason),
            LockFileResult::kUnavailable);
  EXPECT_EQ(reason, "No such file or directory");
  // A link planted under the lock's name is neither followed nor made.
  const std::string target = folder_ + "/target";
  // The link's target does not exist, so following it would create the target.
  fs::create_symlink(target, folder_ + "/link.db.orbiloge-lock");
  reason.clear();
  EXPECT_EQ(platform->holdLockFile(folder_ + "/link.db.orbiloge-lock", &reason),
            LockFileResult::kUnavailable);
  EXPECT_NE(reason, "");
  EXPECT_FALSE(fs::exists(target));
  // A FIFO is refused without blocking.
  const std::string fifo = folder_ + "/fifo.db.orbiloge-lock";
  // The open that holdLockFile makes must not wait for a writer on this FIFO.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  reason.clear();
  EXPECT_EQ(platform->holdLockFile(fifo, &reason), LockFileResult::kUnavailable);
  EXPECT_EQ(reason, "pas un fichier ordinaire");
}

// Every name of one file gives one identity, another file under the name
// another; the identity is the device and inode the locks compare.
TEST_F(PosixEnvLockTest, TheIdentityOfAFileIsTheSameByEveryName) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::string file = folder_ + "/corvala.db";
  { std::ofstream(file) << "SQLite format 3"; }
  fs::create_hard_link(file, folder_ + "/copie.db");
  fs::create_symlink(file, folder_ + "/lien.db");
  const std::optional<std::string> identity = platform->fileIdentity(file);
  ASSERT_TRUE(identity.has_value());
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // The identity is the device and inode numbers in decimal joined by a colon, e.g. device 2049
  // and inode 131 give "2049:131".
  EXPECT_EQ(*identity, std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
  for (const std::string& name :
       {folder_ + "/copie.db", folder_ + "/lien.db", folder_ + "//./corvala.db"}) {
    // A fresh Env each time: the identity does not depend on any lock held.
    EXPECT_EQ(newPlatformEnv()->fileIdentity(name), identity) << name;
  }
  // A restored copy renamed over the name is another file.
  { std::ofstream(folder_ + "/restauree.db") << "SQLite format 3"; }
  // The rename gives the name a new inode, while the hard link keeps the old one, as the checks
  // below show.
  fs::rename(folder_ + "/restauree.db", file);
  const std::optional<std::string> restored = platform->fileIdentity(file);
  ASSERT_TRUE(restored.has_value());
  EXPECT_NE(*restored, *identity);
  EXPECT_EQ(platform->fileIdentity(folder_ + "/copie.db"), identity);
  EXPECT_EQ(platform->fileIdentity(folder_ + "/missing.db"), std::nullopt);
  EXPECT_EQ(platform->fileIdentity(folder_ + "/missing/x.db"), std::nullopt);
  // A folder has no identity, just as a missing file or folder does.
  EXPECT_EQ(platform->fileIdentity(folder_), std::nullopt);
}

TEST_F(PosixEnvLockTest, FullPathsAndRegularFiles) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  fs::create_directory(folder_ + "/data");
  {
    std::FILE* f = std::fopen((folder_ + "/data/x.db").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  fs::create_symlink(folder_ + "/data", folder_ + "/linked");
  // canonical resolves any link in folder_ itself, which fullPath is expected to resolve too.
  const std::string real = fs::canonical(folder_).string() + "/data/x.db";
  const fs::path saved = fs::current_path();
  // The working directory is process-wide; nothing between here and the restore returns early, so
  // it is always put back.
  fs::current_path(folder_ + "/data");
  for (const std::string& spelling :
       {std::string("x.db"), std::string("./x.db"), std::string("../data/x.db"),
        folder_ + "/data/x.db", folder_ + "//data/./x.db", folder_ + "/linked/x.db"}) {
    EXPECT_EQ(platform->fullPath(spelling), real) << spelling;
  }
  // What does not exist is made absolute all the same.
  EXPECT_EQ(platform->fullPath("new.db"), fs::canonical(folder_).string() + "/data/new.db");
  // The lexical ".." is removed although "missing" does not exist.
  EXPECT_EQ(platform->fullPath(folder_ + "/missing/../missing/y.db"),
            fs::canonical(folder_).string() + "/missing/y.db");
  EXPECT_TRUE(platform->isRegularFile("x.db"));
  EXPECT_FALSE(platform->isRegularFile("y.db"));
  EXPECT_FALSE(platform->isRegularFile(folder_ + "/data"));
  // "corvala" does not exist in the data folder, which is the working directory.
  EXPECT_FALSE(platform->isRegularFile("corvala"));
  fs::current_path(saved);
}

}  // namespace
}  // namespace orbiloge

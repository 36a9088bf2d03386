#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
    if (old != nullptr) saved_ = old;
    std::string pattern = (fs::temp_directory_path() / "orbiloge-lock-test-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~PosixEnvLockTest() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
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
  EXPECT_TRUE(platform->acquireInstanceLock("orbiloge-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(fs::path(folder_) / "orbiloge-0123456789abcdef.lock"));
  EXPECT_TRUE(platform->acquireInstanceLock("orbiloge-0123456789abcdef"));
  EXPECT_FALSE(other->acquireInstanceLock("orbiloge-0123456789abcdef"));
  EXPECT_TRUE(other->acquireInstanceLock("orbiloge-fedcba9876543210"));
}

TEST_F(PosixEnvLockTest, HeldUntilTheHolderLetsGo) {
  const std::string path = folder_ + "/orbiloge-held.lock";
  const int holder = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::unique_ptr<Env> platform = newPlatformEnv();
  EXPECT_FALSE(platform->acquireInstanceLock("orbiloge-held"));
  close(holder);
  // The file is still there; its lock is not.
  EXPECT_TRUE(platform->acquireInstanceLock("orbiloge-held"));
}

TEST_F(PosixEnvLockTest, ALockThatCannotBeMadeDoesNotStopTheProgram) {
  setenv("TMPDIR", (folder_ + "/missing/folder").c_str(), 1);
  EXPECT_TRUE(newPlatformEnv()->acquireInstanceLock("orbiloge-nowhere"));
  // A symbolic link planted under the lock's name is not followed.
  const std::string target = folder_ + "/target";
  fs::create_symlink(target, folder_ + "/orbiloge-link.lock");
  setenv("TMPDIR", folder_.c_str(), 1);
  EXPECT_TRUE(newPlatformEnv()->acquireInstanceLock("orbiloge-link"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(PosixEnvLockTest, ALockFileIsMadeForEveryoneAndHeld) {
  const std::string path = folder_ + "/corvala.db.orbiloge-lock";
  const mode_t savedMask = umask(077);
  const std::unique_ptr<Env> platform = newPlatformEnv();
  const std::unique_ptr<Env> other = newPlatformEnv();
  std::string reason;
  EXPECT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeld);
  umask(savedMask);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeld);
  // Another open of the file, as another process would make it.
  EXPECT_EQ(other->holdLockFile(path, &reason), LockFileResult::kHeldElsewhere);
  const int probe = open(path.c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
  close(probe);
}

TEST_F(PosixEnvLockTest, AnExistingLockFileIsTakenAsItIs) {
  const std::string path = folder_ + "/corvala.db.orbiloge-lock";
  const int holder = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::unique_ptr<Env> platform = newPlatformEnv();
  std::string reason;
  EXPECT_EQ(platform->holdLockFile(path, &reason), LockFileResult::kHeldElsewhere);
  close(holder);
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
  fs::create_symlink(target, folder_ + "/link.db.orbiloge-lock");
  reason.clear();
  EXPECT_EQ(platform->holdLockFile(folder_ + "/link.db.orbiloge-lock", &reason),
            LockFileResult::kUnavailable);
  EXPECT_NE(reason, "");
  EXPECT_FALSE(fs::exists(target));
  // A FIFO is refused without blocking.
  const std::string fifo = folder_ + "/fifo.db.orbiloge-lock";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  reason.clear();
  EXPECT_EQ(platform->holdLockFile(fifo, &reason), LockFileResult::kUnavailable);
  EXPECT_EQ(reason, "pas un fichier ordinaire");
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
  const std::string real = fs::canonical(folder_).string() + "/data/x.db";
  const fs::path saved = fs::current_path();
  fs::current_path(folder_ + "/data");
  for (const std::string& spelling :
       {std::string("x.db"), std::string("./x.db"), std::string("../data/x.db"),
        folder_ + "/data/x.db", folder_ + "//data/./x.db", folder_ + "/linked/x.db"}) {
    EXPECT_EQ(platform->fullPath(spelling), real) << spelling;
  }
  // What does not exist is made absolute all the same.
  EXPECT_EQ(platform->fullPath("new.db"), fs::canonical(folder_).string() + "/data/new.db");
  EXPECT_EQ(platform->fullPath(folder_ + "/missing/../missing/y.db"),
            fs::canonical(folder_).string() + "/missing/y.db");
  EXPECT_TRUE(platform->isRegularFile("x.db"));
  EXPECT_FALSE(platform->isRegularFile("y.db"));
  EXPECT_FALSE(platform->isRegularFile(folder_ + "/data"));
  EXPECT_FALSE(platform->isRegularFile("corvala"));
  fs::current_path(saved);
}

}  // namespace
}  // namespace orbiloge

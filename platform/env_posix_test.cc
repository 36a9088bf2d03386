#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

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

}  // namespace
}  // namespace orbiloge

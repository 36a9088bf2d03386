// The parts of the platform's environment that every platform shares.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace orbiloge {
namespace {

namespace fs = std::filesystem;

// A fresh folder, and the platform's own environment to read in it.
class ReadSmallFileTest : public ::testing::Test {
 protected:
  ReadSmallFileTest() {
    folder_ =
        fs::temp_directory_path() / ("orbiloge-small-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  ~ReadSmallFileTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string write(const std::string& text) {
    const fs::path path = folder_ / "f.ini";
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path.string();
  }

  fs::path folder_;
  const std::unique_ptr<Env> platform_ = newPlatformEnv();
};

TEST_F(ReadSmallFileTest, AMissingFileIsNoFileAndNoProblem) {
  const SmallFile file = platform_->readSmallFile((folder_ / "absent.ini").string(), 100);
  EXPECT_FALSE(file.found);
  EXPECT_EQ(file.problem, "");
  EXPECT_EQ(file.text, "");
}

TEST_F(ReadSmallFileTest, ReadsTheWholeFile) {
  // Longer than one read, so that the pieces must be joined.
  const std::string text = "[orbiloge]\n; " + std::string(20000, 'x') + "\nA=3\n";
  const SmallFile file = platform_->readSmallFile(write(text), text.size());
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, "");
  EXPECT_EQ(file.text, text);
}

TEST_F(ReadSmallFileTest, AFileTooLargeIsAProblem) {
  const SmallFile file = platform_->readSmallFile(write(std::string(20001, ';')), 20000);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, "plus de 20000 octets");
  EXPECT_EQ(file.text, "");
}

TEST_F(ReadSmallFileTest, AFolderIsNoRegularFile) {
  const SmallFile file = platform_->readSmallFile(folder_.string(), 100);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, kNotRegularFile);
}

TEST(ReadSmallStream, AFileThatCannotBeOpenedIsAProblem) {
  const SmallFile file = readSmallStream(nullptr, EACCES, 100);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, std::strerror(EACCES));
  EXPECT_FALSE(readSmallStream(nullptr, ENOENT, 100).found);
}

TEST(ProgramFolder, EndsWithItsSeparator) {
  const std::string folder = newPlatformEnv()->programFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\') << folder;
}

}  // namespace
}  // namespace orbiloge

// The parts of the platform's environment that every platform shares.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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
    // A random number in the name keeps test runs from sharing a folder.
    folder_ =
        fs::temp_directory_path() / ("orbiloge-small-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  ~ReadSmallFileTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Every call writes the same f.ini and overwrites the text of the previous call; binary mode
  // keeps line ends from being translated.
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
  // A missing file is the only case with found false.
  const SmallFile file = platform_->readSmallFile((folder_ / "absent.ini").string(), 100);
  EXPECT_FALSE(file.found);
  EXPECT_EQ(file.problem, "");
  EXPECT_EQ(file.text, "");
}

TEST_F(ReadSmallFileTest, ReadsTheWholeFile) {
  // Longer than one read, so that the pieces must be joined.
  const std::string text = "[orbiloge]\n; " + std::string(20000, 'x') + "\nA=3\n";
  // A limit equal to the file's size is accepted, so the limit is inclusive.
  const SmallFile file = platform_->readSmallFile(write(text), text.size());
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, "");
  EXPECT_EQ(file.text, text);
}

TEST_F(ReadSmallFileTest, AFileTooLargeIsAProblem) {
  // One byte over the limit gives a problem and no partial text.
  const SmallFile file = platform_->readSmallFile(write(std::string(20001, ';')), 20000);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, "plus de 20000 octets");
  EXPECT_EQ(file.text, "");
}

TEST_F(ReadSmallFileTest, AFolderIsNoRegularFile) {
  // A folder counts as found but gives kNotRegularFile as its problem.
  const SmallFile file = platform_->readSmallFile(folder_.string(), 100);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, kNotRegularFile);
}

// The platform's files other than small ones read whole.
class EnvFileTest : public ReadSmallFileTest {};

TEST_F(EnvFileTest, TheStartOfAFileIsReadUpToItsLength) {
  const std::string path = write("Standard Jet DB");
  EXPECT_EQ(platform_->readFileStart(path, 8), "Standard");
  // A file shorter than the limit comes back whole; a missing one gives nullopt.
  EXPECT_EQ(platform_->readFileStart(path, 100), "Standard Jet DB");
  EXPECT_EQ(platform_->readFileStart((folder_ / "absent.mdb").string(), 8), std::nullopt);
}

TEST_F(EnvFileTest, AFileIsAppendedToAndAFolderRefused) {
  const std::string path = write("earlier\n");
  std::string reason;
  {
    // The inner block closes the file before it is read back.
    const std::unique_ptr<AppendFile> file = platform_->openForAppending(path, &reason);
    ASSERT_NE(file, nullptr) << reason;
    EXPECT_EQ(file->append("later\n", &reason), 6u);
    // 8 bytes already there plus the 6 appended give 14.
    EXPECT_EQ(file->size(), 14);
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier\nlater\n");
  EXPECT_EQ(platform_->openForAppending(folder_.string(), &reason), nullptr);
  EXPECT_EQ(reason, kNotRegularFile);
}

TEST_F(EnvFileTest, WhatAPathNamesAndARenameToAFreeNameOnly) {
  const std::string path = write("x");
  const std::string taken = (folder_ / "taken").string();
  { std::ofstream(taken) << "y"; }
  std::string problem;
  EXPECT_EQ(platform_->entryKind(path, &problem), EntryKind::kRegular);
  EXPECT_EQ(platform_->entryKind(folder_.string(), &problem), EntryKind::kOther);
  EXPECT_EQ(platform_->entryKind((folder_ / "absent").string(), &problem), EntryKind::kMissing);
  std::string reason;
  // An existing target is refused with the file_exists message, and the next line shows its
  // content is left unchanged.
  EXPECT_FALSE(platform_->renameToFreeName(path, taken, &reason));
  EXPECT_EQ(reason, std::make_error_code(std::errc::file_exists).message());
  EXPECT_EQ(platform_->readFileStart(taken, 10), "y");
  const std::string free = (folder_ / "free").string();
  EXPECT_TRUE(platform_->renameToFreeName(path, free, &reason)) << reason;
  EXPECT_EQ(platform_->entryKind(path, &problem), EntryKind::kMissing);
  EXPECT_EQ(platform_->readFileStart(free, 10), "x");
}

TEST(FolderOf, KeepsTheRootAndSplitsByThePlatformsSeparators) {
  const std::unique_ptr<Env> platform = newPlatformEnv();
  EXPECT_EQ(platform->folderOf("/data/boxoffice.db"), "/data");
  EXPECT_EQ(platform->folderOf("/data/sub/x.db"), "/data/sub");
  // The root is kept as "/", while a name with no separator has the empty folder.
  EXPECT_EQ(platform->folderOf("/x.db"), "/");
  EXPECT_EQ(platform->folderOf("x.db"), "");
#ifdef _WIN32
  EXPECT_EQ(platform->folderOf("C:\\Corvala\\corvala.mdb"), "C:\\Corvala");
  EXPECT_EQ(platform->folderOf("C:\\corvala.mdb"), "C:\\");
  EXPECT_EQ(platform->folderOf("\\\\SERVEUR\\Corvala\\corvala.mdb"), "\\\\SERVEUR\\Corvala");
#else
  // A backslash is a character of a POSIX file name.
  EXPECT_EQ(platform->folderOf("/data/a\\b.db"), "/data");
#endif
}

TEST(ReadSmallStream, AFileThatCannotBeOpenedIsAProblem) {
  // A null stream with EACCES counts as found with the strerror text; with ENOENT it counts as not
  // found.
  const SmallFile file = readSmallStream(nullptr, EACCES, 100);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, std::strerror(EACCES));
  EXPECT_FALSE(readSmallStream(nullptr, ENOENT, 100).found);
}

TEST(ProgramFolder, EndsWithItsSeparator) {
  const std::string folder = newPlatformEnv()->programFolder();
  ASSERT_FALSE(folder.empty());
  // On Windows either separator can end the folder.
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\') << folder;
}

}  // namespace
}  // namespace orbiloge

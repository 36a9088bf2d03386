#include "platform/log_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unique, since other builds may run the same test at the same time.
    std::random_device random;
    do {
      directory_ = fs::temp_directory_path() / ("orbiloge-log-" + std::to_string(random()));
    } while (!fs::create_directory(directory_));
    path_ = directory_ / "orbiloge.log";
    env_.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0, 5);
  }
  void TearDown() override {
    stopLogFile();
    fs::remove_all(directory_);
  }

  std::string fileText(const fs::path& path = {}) const {
    std::ifstream in(path.empty() ? path_ : path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ScopedFakeEnv env_;
  fs::path directory_;
  fs::path path_;
};

TEST_F(LogFileTest, CopiesEachConsoleLineWithItsTimeAndWithoutColours) {
  std::string reason;
  ASSERT_TRUE(startLogFile(path_.string(), &reason));

  writeText("En cours...\n");
  writeColoured(kAttrError, "ERROR: formule [X] inconnue\n");
  // A line in pieces takes the time of its first piece and waits for its end.
  writeText("Couldn't connect");
  env_.fake.now += 65;
  EXPECT_EQ(fileText(),
            "2024-11-12 18:00:05 En cours...\n"
            "2024-11-12 18:00:05 ERROR: formule [X] inconnue\n");
  writeText(" to server\r\n");
  // Several lines in one text, each stamped when it arrives.
  writeColoured(kAttrCreated, "INFO:a\nINFO:b\n");

  EXPECT_EQ(fileText(),
            "2024-11-12 18:00:05 En cours...\n"
            "2024-11-12 18:00:05 ERROR: formule [X] inconnue\n"
            "2024-11-12 18:00:05 Couldn't connect to server\n"
            "2024-11-12 18:01:10 INFO:a\n"
            "2024-11-12 18:01:10 INFO:b\n");
  // The console itself is unchanged, colours included.
  EXPECT_EQ(env_.fake.out,
            "En cours...\n<12>ERROR: formule [X] inconnue\n<15>Couldn't connect to server\r\n"
            "<10>INFO:a\nINFO:b\n<15>");
}

TEST_F(LogFileTest, AppendsToWhatTheFileHeldAndWritesOutAPartialLineAtTheEnd) {
  { std::ofstream(path_, std::ios::binary) << "earlier run\n"; }
  std::string reason;
  ASSERT_TRUE(startLogFile(path_.string(), &reason));
  writeText("FAIT : attente");
  stopLogFile();
  writeText("after the end\n");
  EXPECT_EQ(fileText(), "earlier run\n2024-11-12 18:00:05 FAIT : attente\n");
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedGivesTheReasonAndNothingIsCopied) {
  // A directory cannot be opened as a file.
  std::string reason;
  EXPECT_FALSE(startLogFile(directory_.string(), &reason));
  EXPECT_FALSE(reason.empty());
  writeText("En cours...\n");
  EXPECT_EQ(env_.fake.out, "En cours...\n");
}

TEST_F(LogFileTest, OnlyARegularFileIsOpened) {
  std::vector<std::string> others = {directory_.string()};
#ifdef _WIN32
  others.push_back("NUL");
#else
  others.push_back("/dev/null");
  // A FIFO without a reader would block an ordinary open for good, and with
  // a reader would take the log away.
  const std::string fifo = (directory_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  others.push_back(fifo);
  const fs::path link = directory_ / "link";
  fs::create_symlink(fifo, link);
  others.push_back(link.string());
#endif
  for (const std::string& path : others) {
    std::string reason;
    EXPECT_FALSE(startLogFile(path, &reason)) << path;
    EXPECT_EQ(reason, "pas un fichier ordinaire") << path;
  }
  // A link to a regular file is that file.
#ifndef _WIN32
  fs::create_symlink(path_, directory_ / "to-log");
  std::string reason;
  ASSERT_TRUE(startLogFile((directory_ / "to-log").string(), &reason)) << reason;
  writeText("En cours...\n");
  EXPECT_EQ(fileText(), "2024-11-12 18:00:05 En cours...\n");
#endif
}

// Whatever the environment refuses to open, at the start or after a rename,
// leaves no log, with the environment's reason, and the console as it was.
TEST_F(LogFileTest, AFileTheEnvironmentRefusesLeavesNoLogAndItsReason) {
  for (const char* refusal : {kNotRegularFile, "Permission denied"}) {
    env_.fake.appendRefusals[path_.string()] = refusal;
    env_.fake.out.clear();
    std::string reason;
    EXPECT_FALSE(startLogFile(path_.string(), &reason)) << refusal;
    EXPECT_EQ(reason, refusal);
    writeText("En cours...\n");
    EXPECT_EQ(rotateLogFile(1).step, LogRotationStep::kNone) << refusal;
    EXPECT_FALSE(fs::exists(path_)) << refusal;
    EXPECT_EQ(env_.fake.out, "En cours...\n");

    // Renamed, but no new file under the name: the old lines are kept, and
    // nothing more is written anywhere.
    env_.fake.appendRefusals.clear();
    ASSERT_TRUE(startLogFile(path_.string(), &reason)) << reason;
    writeText("0123456789\n");
    env_.fake.appendRefusals[path_.string()] = refusal;
    const LogRotation rotation = rotateLogFile(10);
    EXPECT_EQ(rotation.step, LogRotationStep::kReopenFailed) << refusal;
    EXPECT_EQ(rotation.reason, refusal);
    EXPECT_EQ(rotation.renamedTo, path_.string() + ".1");
    writeText("suite\n");
    EXPECT_EQ(rotateLogFile(1).step, LogRotationStep::kNone) << refusal;
    EXPECT_FALSE(fs::exists(path_)) << refusal;
    EXPECT_EQ(fileText(path_.string() + ".1"), "2024-11-12 18:00:05 0123456789\n") << refusal;
    stopLogFile();
    fs::remove(path_.string() + ".1");
    env_.fake.appendRefusals.clear();
  }
}

TEST_F(LogFileTest, PastItsLimitTheFileIsRenamedAndANewOneStarted) {
  const fs::path older = path_.string() + ".1";
  { std::ofstream(older) << "bien plus ancien\n"; }
  std::string reason;
  ASSERT_TRUE(startLogFile(path_.string(), &reason));
  writeText("0123456789\n");  // 31 bytes with its stamp
  const struct {
    int64_t limit;
    LogRotationStep step;
  } within[] = {{0, LogRotationStep::kNone}, {31, LogRotationStep::kNone}};
  for (const auto& c : within) {
    EXPECT_EQ(rotateLogFile(c.limit).step, c.step) << c.limit;
    EXPECT_EQ(fileText(), "2024-11-12 18:00:05 0123456789\n");
  }
  // A line under way goes to the new file whole.
  writeText("En cours");
  const LogRotation rotation = rotateLogFile(30);
  EXPECT_EQ(rotation.step, LogRotationStep::kRotated);
  EXPECT_EQ(rotation.path, path_.string());
  EXPECT_EQ(rotation.renamedTo, older.string());
  EXPECT_EQ(env_.fake.renames, std::vector<std::string>{path_.string() + " -> " + older.string()});
  EXPECT_EQ(fileText(older), "2024-11-12 18:00:05 0123456789\n");
  EXPECT_EQ(fileText(), "");
  writeText("...\n");
  EXPECT_EQ(fileText(), "2024-11-12 18:00:05 En cours...\n");
}

TEST_F(LogFileTest, AFileThatCannotBeRenamedIsKeptAndTriedAgainLater) {
  std::string reason;
  ASSERT_TRUE(startLogFile(path_.string(), &reason));
  writeText("0123456789\n");
  env_.fake.renameProblem = "Le processus ne peut pas accéder au fichier";
  const LogRotation refused = rotateLogFile(10);
  EXPECT_EQ(refused.step, LogRotationStep::kRenameFailed);
  EXPECT_EQ(refused.path, path_.string());
  EXPECT_EQ(refused.reason, "Le processus ne peut pas accéder au fichier");
  EXPECT_FALSE(fs::exists(path_.string() + ".1"));
  // The same file, open again, takes the next lines.
  writeText("suite\n");
  EXPECT_EQ(fileText(), "2024-11-12 18:00:05 0123456789\n2024-11-12 18:00:05 suite\n");
  env_.fake.renameProblem.clear();
  EXPECT_EQ(rotateLogFile(10).step, LogRotationStep::kRotated);
  EXPECT_EQ(fileText(path_.string() + ".1"),
            "2024-11-12 18:00:05 0123456789\n2024-11-12 18:00:05 suite\n");
  EXPECT_EQ(env_.fake.renames.size(), 2u);
}

TEST_F(LogFileTest, WithoutAFileNothingIsRenamed) {
  EXPECT_EQ(rotateLogFile(1).step, LogRotationStep::kNone);
  std::string reason;
  ASSERT_TRUE(startLogFile("", &reason));
  EXPECT_EQ(rotateLogFile(1).step, LogRotationStep::kNone);
  EXPECT_TRUE(env_.fake.renames.empty());
}

TEST_F(LogFileTest, WithoutTheSettingNoFileIsWritten) {
  std::string reason;
  EXPECT_TRUE(startLogFile("", &reason));
  writeText("En cours...\n");
  stopLogFile();
  EXPECT_TRUE(fs::is_empty(directory_));
}

TEST_F(LogFileTest, AClockThatCannotBeReadStillLogsTheLine) {
  env_.fake.clockBroken = true;
  std::string reason;
  ASSERT_TRUE(startLogFile(path_.string(), &reason));
  writeText("En cours...\n");
  EXPECT_EQ(fileText(), "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\? En cours...\n");
}

TEST_F(LogFileTest, TheFileOnlyEverHoldsWellFormedUtf8) {
  std::string reason;
  ASSERT_TRUE(startLogFile(path_.string(), &reason));
  writeText("caf\xE9 cr\xC3\xA8me \xF0\x9F\x8E\xAD \xED\xA0\x80 fin\n");
  EXPECT_EQ(fileText(),
            "2024-11-12 18:00:05 caf\xEF\xBF\xBD cr\xC3\xA8me \xF0\x9F\x8E\xAD "
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD fin\n");
  // The console gets the text as it was given.
  EXPECT_EQ(env_.fake.out, "caf\xE9 cr\xC3\xA8me \xF0\x9F\x8E\xAD \xED\xA0\x80 fin\n");
}

#ifndef _WIN32
// The file's size limit of the process, the system's way to make writes to
// one file fail while others go on.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    lift();
    std::signal(SIGXFSZ, previousSignal_);
  }
  void set(rlim_t bytes) {
    const rlimit limit{bytes, saved_.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
  void (*previousSignal_)(int) = nullptr;
};

TEST_F(LogFileTest, LinesTheFileCannotTakeAreSaidOnceThenCountedInTheFile) {
  { std::ofstream(path_, std::ios::binary) << "earlier run\n"; }
  std::string reason;
  ASSERT_TRUE(startLogFile(path_.string(), &reason));
  writeText("En cours...\n");
  const uintmax_t size = fs::file_size(path_);
  env_.fake.out.clear();
  FileSizeLimit limit;
  // The first failed line is cut after 10 bytes, the next not written at all.
  limit.set(size + 10);
  writeColoured(kAttrError, "ERROR: une ligne coupée\n");
  env_.fake.now += 60;
  writeText("INFO: b\n");
  limit.lift();
  env_.fake.now += 60;
  writeText("INFO: c\n");
  writeText("INFO: d\n");

  EXPECT_EQ(fileText(),
            "earlier run\n"
            "2024-11-12 18:00:05 En cours...\n"
            "2024-11-12"
            "\n2024-11-12 18:02:05 ERROR: 2 ligne(s) perdue(s) dans ce fichier journal depuis "
            "2024-11-12 18:00:05 (écriture impossible)\n"
            "2024-11-12 18:02:05 INFO: c\n"
            "2024-11-12 18:02:05 INFO: d\n");
  // Said once on the console, in red, after the line that could not be kept.
  EXPECT_EQ(env_.fake.out,
            "<12>ERROR: une ligne coupée\n<15>"
            "<12>ERROR: fichier journal [" +
                path_.string() +
                "] : écriture impossible (fichier trop volumineux (File too large)) ; les lignes "
                "suivantes n'y sont pas\n<15>"
                "INFO: b\nINFO: c\nINFO: d\n");
}

TEST_F(LogFileTest, AFileThatTakesNothingAtAllLosesNoLineEndingAndSaysItOnceAgain) {
  std::string reason;
  ASSERT_TRUE(startLogFile(path_.string(), &reason));
  writeText("En cours...\n");
  FileSizeLimit limit;
  limit.set(fs::file_size(path_));
  writeText("INFO: a\n");
  limit.lift();
  writeText("INFO: b\n");
  // A second loss is said again, and counted from its own start.
  limit.set(fs::file_size(path_));
  env_.fake.now += 3600;
  writeText("INFO: c\nINFO: d\n");
  limit.lift();
  writeText("INFO: e\n");
  EXPECT_EQ(fileText(),
            "2024-11-12 18:00:05 En cours...\n"
            "2024-11-12 18:00:05 ERROR: 1 ligne(s) perdue(s) dans ce fichier journal depuis "
            "2024-11-12 18:00:05 (écriture impossible)\n"
            "2024-11-12 18:00:05 INFO: b\n"
            "2024-11-12 19:00:05 ERROR: 2 ligne(s) perdue(s) dans ce fichier journal depuis "
            "2024-11-12 19:00:05 (écriture impossible)\n"
            "2024-11-12 19:00:05 INFO: e\n");
  const std::string said = "ERROR: fichier journal [" + path_.string() + "] : écriture impossible";
  const size_t first = env_.fake.out.find(said);
  ASSERT_NE(first, std::string::npos);
  const size_t second = env_.fake.out.find(said, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(env_.fake.out.find(said, second + 1), std::string::npos);
}
#endif

}  // namespace
}  // namespace orbiloge

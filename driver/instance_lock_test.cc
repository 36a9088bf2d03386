#include "driver/instance_lock.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

TEST(InstanceLockTest, Fnv1a64KnownValues) {
  // The published FNV-1a 64-bit test vectors.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  // Bytes above 0x7F count as unsigned: "é" is C3 A9.
  EXPECT_EQ(fnv1a64("\xc3\xa9"),
            ((0xcbf29ce484222325ull ^ 0xc3) * 0x100000001b3ull ^ 0xa9) * 0x100000001b3ull);
}

TEST(InstanceLockTest, NameIsTheHashOfThePathTextInSixteenDigits) {
  EXPECT_EQ(instanceLockName(""), "orbiloge-cbf29ce484222325");
  EXPECT_EQ(instanceLockName("a"), "orbiloge-af63dc4c8601ec8c");
  // Leading zeros are kept: 16 digits whatever the value.
  for (const char* path : {"/data/boxoffice.mdb", "C:\\Billetterie\\Théâtre.mdb", "x.db"}) {
    const std::string name = instanceLockName(path);
    ASSERT_EQ(name.size(), 9u + 16u) << path;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), std::string::npos) << path;
    EXPECT_EQ(name, instanceLockName(std::string(path))) << path;
  }
  EXPECT_NE(instanceLockName("/data/boxoffice.mdb"), instanceLockName("/data/boxoffice.mdb "));
  EXPECT_NE(instanceLockName("/data/a.db"), instanceLockName("/data/b.db"));
}

TEST(InstanceLockTest, TheFileThatADatabaseArgumentOpens) {
  const std::set<std::string> existing = {"/data/x.db", "rel/x.db", "C:\\Corvala\\box.db"};
  const auto exists = [&existing](const std::string& path) { return existing.count(path) != 0; };
  const struct {
    const char* argument;
    const char* file;  // nullptr: no file, the text is locked
  } cases[] = {
      {"boxoffice.db", "boxoffice.db"},
      {"./boxoffice.db", "./boxoffice.db"},
      {"\\\\SERVEUR\\Corvala\\corvala.mdb", "\\\\SERVEUR\\Corvala\\corvala.mdb"},
      {"/data/odbc:x.db", "/data/odbc:x.db"},
      {"", nullptr},
      // DBQ= names the Access file, there or not.
      {"odbc:Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\x\\missing.mdb;PWD=1",
       "C:\\x\\missing.mdb"},
      {"ODBC:dbq={C:\\a;b\\y.mdb};Database=/data/x.db", "C:\\a;b\\y.mdb"},
      {"odbc:DBQ=;Database=/data/x.db", "/data/x.db"},
      // Database= and Data Source= only when they name a file that is there.
      {"odbc:Driver=SQLite3;Database=/data/x.db;Timeout=5000", "/data/x.db"},
      {"odbc:Driver=SQLite3; database =rel/x.db", "rel/x.db"},
      {"odbc:Driver=SQLite3;Data Source=C:\\Corvala\\box.db", "C:\\Corvala\\box.db"},
      {"odbc:Driver=SQLite3;Database=/data/missing.db", nullptr},
      {"odbc:Database=/data/missing.db;Data Source=/data/x.db", "/data/x.db"},
      {"odbc:Server=db.example;Database=corvala;UID=guichet", nullptr},
      {"odbc:DSN=Billetterie;PWD=s3cret", nullptr},
      {"odbc:", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> file = lockedDatabaseFile(c.argument, exists);
    if (c.file == nullptr) {
      EXPECT_FALSE(file.has_value()) << c.argument << " gives " << file.value_or("");
    } else {
      EXPECT_EQ(file, std::optional<std::string>(c.file)) << c.argument;
    }
  }
}

TEST(InstanceLockTest, LockFileAndFolder) {
  EXPECT_EQ(lockFileOf("/data/boxoffice.db"), "/data/boxoffice.db.orbiloge-lock");
  EXPECT_EQ(lockFileOf("C:\\Corvala\\corvala.mdb"), "C:\\Corvala\\corvala.mdb.orbiloge-lock");
  EXPECT_EQ(folderOf("/data/boxoffice.db"), "/data");
  EXPECT_EQ(folderOf("/data/sub/x.db"), "/data/sub");
  EXPECT_EQ(folderOf("/x.db"), "/");
  EXPECT_EQ(folderOf("x.db"), "");
#ifdef _WIN32
  EXPECT_EQ(folderOf("C:\\Corvala\\corvala.mdb"), "C:\\Corvala");
  EXPECT_EQ(folderOf("C:\\corvala.mdb"), "C:\\");
  EXPECT_EQ(folderOf("\\\\SERVEUR\\Corvala\\corvala.mdb"), "\\\\SERVEUR\\Corvala");
#else
  // A backslash is a character of a POSIX file name.
  EXPECT_EQ(folderOf("/data/a\\b.db"), "/data");
#endif
}

TEST(InstanceLockTest, EverySpellingOfOneFileTakesOneLock) {
  ScopedFakeEnv scoped;
  FakeEnv& fake = scoped.fake;
  fake.regularFiles.insert("/work/corvala.db");
  // The fake makes paths absolute but does not tidy them, so the spellings
  // here differ only in what the platform resolves.
  for (const char* argument :
       {"corvala.db", "/work/corvala.db", "odbc:Driver=SQLite3;Database=/work/corvala.db;"}) {
    EXPECT_TRUE(takeInstanceLock(argument, false)) << argument;
  }
  EXPECT_EQ(fake.lockFileRequests, std::vector<std::string>(3, "/work/corvala.db.orbiloge-lock"));
  EXPECT_EQ(fake.lockRequests, std::vector<std::string>(3, instanceLockName("/work/corvala.db")));
  EXPECT_EQ(fake.out, "");

  // A dry run makes no lock file.
  fake.lockRequests.clear();
  fake.lockFileRequests.clear();
  EXPECT_TRUE(takeInstanceLock("corvala.db", true));
  EXPECT_TRUE(fake.lockFileRequests.empty());
  EXPECT_EQ(fake.lockRequests, std::vector<std::string>{instanceLockName("/work/corvala.db")});
}

}  // namespace
}  // namespace orbiloge

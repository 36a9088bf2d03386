#include "driver/instance_lock.h"

#include <string>

#include <gtest/gtest.h>

namespace orbiloge {
namespace {

TEST(InstanceLockTest, Fnv1a64KnownValues) {
  // The published FNV-1a 64-bit test vectors.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  // Bytes above 0x7F count as unsigned: "é" is C3 A9.
  EXPECT_EQ(fnv1a64("\xc3\xa9"), ((0xcbf29ce484222325ull ^ 0xc3) * 0x100000001b3ull ^ 0xa9) *
                                     0x100000001b3ull);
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

TEST(InstanceLockTest, OdbcConnectionStringsAreNeverShown) {
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"odbc:Driver=SQLite3;Database=/data/x.db;PWD=s3cret", "connexion ODBC"},
      {"ODBC:DSN=Billetterie;PWD=s3cret", "connexion ODBC"},
      {"Odbc:", "connexion ODBC"},
      {"/data/odbc:x.db", "/data/odbc:x.db"},
      {"odbc", "odbc"},
      {"C:\\Billetterie\\Théâtre.mdb", "C:\\Billetterie\\Théâtre.mdb"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printableDatabase(c.path), c.shown) << c.path;
  }
}

}  // namespace
}  // namespace orbiloge

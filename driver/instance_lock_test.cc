/*
 * Checks, against a fake environment, how lock names are formed and which locks takeInstanceLock
 * asks for. A file argument goes through the lock file beside it and then the identity lock. A dry
 * run skips the lock file. A connection with no file gets only the text-named machine lock. A
 * table covers how the two lock results combine and when the yellow warning is printed. Each case
 * checks the requests the fake records, the result, *reason and the console output.
 */
#include "driver/instance_lock.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

TEST(InstanceLockTest, NameIsTheHashOfThePathTextInSixteenDigits) {
  // Empty text folds in no byte, so its FNV-1a hash is the algorithm's offset basis.
  EXPECT_EQ(instanceLockName(""), "orbiloge-cbf29ce484222325");
  EXPECT_EQ(instanceLockName("a"), "orbiloge-af63dc4c8601ec8c");
  // Leading zeros are kept: 16 digits whatever the value.
  for (const char* path : {"/data/boxoffice.mdb", "C:\\Billetterie\\Théâtre.mdb", "x.db"}) {
    const std::string name = instanceLockName(path);
    // 9 is the length of "orbiloge-"; the rest must be exactly 16 hex digits.
    ASSERT_EQ(name.size(), 9u + 16u) << path;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), std::string::npos) << path;
    EXPECT_EQ(name, instanceLockName(std::string(path))) << path;
  }
  // A single trailing space gives another name, because the text is hashed exactly as given.
  EXPECT_NE(instanceLockName("/data/boxoffice.mdb"), instanceLockName("/data/boxoffice.mdb "));
  EXPECT_NE(instanceLockName("/data/a.db"), instanceLockName("/data/b.db"));
}

TEST(InstanceLockTest, LockFile) {
  EXPECT_EQ(lockFileOf("/data/boxoffice.db"), "/data/boxoffice.db.orbiloge-lock");
  EXPECT_EQ(lockFileOf("C:\\Corvala\\corvala.mdb"), "C:\\Corvala\\corvala.mdb.orbiloge-lock");
}

// The parse result is dereferenced, so every argument passed here must parse.
DatabaseArgument parsed(const char* argument) { return *parseDatabaseArgument(argument, nullptr); }

TEST(InstanceLockTest, AFileIsLockedBesideItAndByItsIdentity) {
  ScopedFakeEnv scoped;
  FakeEnv& fake = scoped.fake;
  fake.regularFiles.insert("/work/corvala.db");
  std::string reason;
  for (const char* argument :
       {"corvala.db", "/work/corvala.db", "odbc:Driver=SQLite3;Database=/work/corvala.db;"}) {
    // Each spelling of the same file is locked in turn; the fake grants every request.
    EXPECT_EQ(takeInstanceLock(parsed(argument), false, &reason), LockFileResult::kHeld)
        << argument;
  }
  // The lock file path is the same for all three spellings of the file.
  EXPECT_EQ(fake.lockFileRequests, std::vector<std::string>(3, "/work/corvala.db.orbiloge-lock"));
  // The identity lock gets the file name as each argument gave it, relative or absolute.
  EXPECT_EQ(fake.identityLockRequests,
            (std::vector<std::string>{"corvala.db", "/work/corvala.db", "/work/corvala.db"}));
  // A file argument never takes the text-named machine lock.
  EXPECT_TRUE(fake.lockRequests.empty());
  EXPECT_EQ(fake.out, "");

  // A dry run makes no lock file.
  fake.identityLockRequests.clear();
  fake.lockFileRequests.clear();
  // With storesNothing true, only the identity lock is asked for.
  EXPECT_EQ(takeInstanceLock(parsed("corvala.db"), true, &reason), LockFileResult::kHeld);
  EXPECT_TRUE(fake.lockFileRequests.empty());
  EXPECT_EQ(fake.identityLockRequests, std::vector<std::string>{"corvala.db"});
}

TEST(InstanceLockTest, EitherLockHeldElsewhereStopsAndOnlyTheMachineLockMayFail) {
  const struct {
    LockFileResult lockFile;
    bool machineHeldElsewhere;
    const char* machineProblem;
    LockFileResult result;
    bool warned;
  } cases[] = {
      {LockFileResult::kHeld, false, "", LockFileResult::kHeld, false},
      {LockFileResult::kHeldElsewhere, false, "", LockFileResult::kHeldElsewhere, false},
      {LockFileResult::kHeld, true, "", LockFileResult::kHeldElsewhere, false},
      {LockFileResult::kUnavailable, false, "", LockFileResult::kHeld, true},
      {LockFileResult::kUnavailable, true, "", LockFileResult::kHeldElsewhere, true},
      {LockFileResult::kHeld, false, "No locks available", LockFileResult::kUnavailable, false},
      {LockFileResult::kUnavailable, false, "No locks available", LockFileResult::kUnavailable,
       true},
  };
  for (const auto& c : cases) {
    ScopedFakeEnv scoped;
    FakeEnv& fake = scoped.fake;
    fake.lockFileResult = c.lockFile;
    // This reason can only show up inside the warning text, never in *reason.
    fake.lockFileReason = "Not a directory";
    fake.lockHeldElsewhere = c.machineHeldElsewhere;
    fake.machineLockProblem = c.machineProblem;
    std::string reason;
    const LockFileResult result = takeInstanceLock(parsed("/data/x.db"), false, &reason);
    // The index is taken from pointer arithmetic, so a failure message names its table row.
    const int index = static_cast<int>(&c - cases);
    EXPECT_EQ(result, c.result) << index;
    // The machine's lock is not asked for once the lock file says "held".
    EXPECT_EQ(fake.identityLockRequests.size(),
              c.lockFile == LockFileResult::kHeldElsewhere ? 0u : 1u)
        << index;
    // *reason carries only the machine lock's problem, and stays empty unless the result is
    // kUnavailable.
    EXPECT_EQ(reason, result == LockFileResult::kUnavailable ? c.machineProblem : "") << index;
    // The warning names the lock file's folder, /data, taken from /data/x.db.
    EXPECT_EQ(fake.out, c.warned ? "<14>WARNING: verrou impossible dans le dossier de la base "
                                   "[/data] : Not a directory ; une autre copie sur un autre "
                                   "poste ne serait pas vue\n<15>"
                                 : "")
        << index;
  }
}

TEST(InstanceLockTest, AConnectionThatNamesNoFileIsLockedByItsText) {
  ScopedFakeEnv scoped;
  std::string reason;
  const char* connection = "odbc:DSN=Billetterie;PWD=s3cret";
  EXPECT_EQ(takeInstanceLock(parsed(connection), false, &reason), LockFileResult::kHeld);
  // The connection text itself, secret included, is what gets hashed into the lock name.
  EXPECT_EQ(scoped.fake.lockRequests, std::vector<std::string>{instanceLockName(connection)});
  EXPECT_TRUE(scoped.fake.lockFileRequests.empty());
  EXPECT_TRUE(scoped.fake.identityLockRequests.empty());
}

}  // namespace
}  // namespace orbiloge

#include "driver/polling.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/instance_lock.h"
#include "platform/access_driver.h"
#include "platform/fake_box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kBanner[] = "Orbiloge 1.001\n";
constexpr char kUsage[] =
    "Usage:\norbiloge <chemin d'accès au fichier mdb>,<nb de jours passés pour la recherche des "
    "commandes>,<durée d'attente entre 2 recherches en ms> [<verbose>]\n";
constexpr char kInvalidStamp[] = "4294967295-4294967295-4294967295T08:45:42.804Z";

// The last line of a run that returns `status`.
std::string stopping(int status) {
  return "INFO: Orbiloge s'arrête, code de sortie " + std::to_string(status) + "\n";
}

struct Fetch {
  std::string start;
  std::string end;
};

// The window a request of the cycle asks for, read from its URL.
Fetch windowOf(const HttpRequest& request) {
  const std::string& url = request.url;
  const size_t start = url.find("startdate=") + 10;
  const size_t separator = url.find("&enddate=", start);
  return {url.substr(start, separator - start), url.substr(separator + 9)};
}
// Thrown by the test's shop to leave a cycle that has no end.
struct Stop {};

// A database connection the cycle's import asked for.
struct Opening {
  DatabaseArgument database;
  DbOpenOptions options;
};

class PollingTest : public ::testing::Test {
 protected:
  PollingTest() {
    fake().now = FakeEnv::civil(2024, 5, 10, 17, 30, 12);
    fake().settings["ORBILOGE_SHOP_HOST"] = "127.0.0.1:8080";
    // The .mdb paths below need a driver whatever this machine has installed.
    fake().settings["ORBILOGE_ODBC_DRIVER"] = "Pilote de test";
  }
  FakeEnv& fake() { return scoped_.fake; }

  int run(std::vector<std::string> args, const ShopGet& fetch = {}) {
    args.insert(args.begin(), "orbiloge");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return runProgram(static_cast<int>(args.size()), argv.data(), fetch ? fetch : unreachableShop,
                      recordOpen, openLedgerFile);
  }

  void pass(int32_t daysBack) {
    DriverOptions options;
    options.database = *parseDatabaseArgument("/data/boxoffice.mdb", nullptr);
    options.daysBack = daysBack;
    options.waitMilliseconds = 1000;
    options.import.open = recordOpen;
    runPass(options, unreachableShop);
  }

  // Windows asked for, in order.
  std::vector<Fetch> fetches;
  // When not 0, the shop throws Stop once that many windows were asked for.
  size_t stopAfter = 0;
  std::vector<Opening> openings;
  FakeBoxOfficeDb db;

  // Records each window and answers none, with "[fetch]" as the HTTP
  // library's text: the console shows where each window was asked for.
  const ShopGet unreachableShop = [this](const HttpRequest& request) {
    fetches.push_back(windowOf(request));
    if (stopAfter != 0 && fetches.size() >= stopAfter) throw Stop{};
    return HttpResult{false, 0, "", "[fetch]"};
  };
  // The ledgers asked for; none is there unless a test gives one.
  std::vector<std::string> ledgerPaths;
  LedgerOpener openLedgerFile = [this](const std::string& path, const LedgerOptions&) {
    ledgerPaths.push_back(path);
    LedgerOpening opening;
    opening.missing = true;
    return opening;
  };
  const DbOpener recordOpen = [this](const DatabaseArgument& database,
                                     const DbOpenOptions& options) {
    openings.push_back({database, options});
    return std::make_unique<FakeDbHandle>(db);
  };

 private:
  ScopedFakeEnv scoped_;
};

std::string stamp(const char* date) { return std::string(date) + "T08:45:42.804Z"; }

// The red line of a window the test's shop did not answer.
std::string unreachable(const char* date, const char* text = "[fetch]") {
  return "<12>ERROR: boutique injoignable pour la fenêtre " + stamp(date) + " : " + text + "\n<15>";
}

std::string emptySummary(const char* date) {
  return "INFO[" + stamp(date) +
         " Commandes Wix: 0, Ajoutées dans Corvala; 0, Déjà présented dans Corvala: 0, total: 0\n";
}

// A shop that answers the first window with `body` and not the others.
ShopGet answersFirstWindow(std::vector<Fetch>& fetches, std::string body) {
  return [&fetches, body](const HttpRequest& request) {
    fetches.push_back(windowOf(request));
    if (fetches.size() == 1) return HttpResult{true, 200, body, ""};
    return HttpResult{false, 0, "", "Couldn't connect to server"};
  };
}

TEST_F(PollingTest, TooFewArgumentsShowTheUsageAndWaitForAKey) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/data/boxoffice.mdb"}, {"/data/boxoffice.mdb", "3"}};
  for (const auto& args : cases) {
    fake().out.clear();
    fake().keyWaits = 0;
    EXPECT_EQ(run(args), -1) << args.size();
    EXPECT_EQ(fake().out, std::string(kBanner) + kUsage + stopping(-1)) << args.size();
    EXPECT_EQ(fake().keyWaits, 1) << args.size();
  }
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(fake().sleeps.empty());
}

TEST_F(PollingTest, VerboseExactlyWithFourArguments) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  // Only verbose mode traces the order it reads.
  const std::string body = R"({"items":[{"number":1042,"paymentStatus":"PENDING"}]})";
  struct Case {
    std::vector<std::string> args;
    bool verbose;
  };
  const Case cases[] = {
      {{"db", "0", "0"}, false},           {{"db", "0", "0", "0"}, true},
      {{"db", "0", "0", "non"}, true},     {{"db", "0", "0", ""}, true},
      {{"db", "0", "0", "v", "v"}, false}, {{"db", "0", "0", "v", "v", "v"}, false},
  };
  for (const Case& c : cases) {
    fake().out.clear();
    fetches.clear();
    EXPECT_EQ(run(c.args, answersFirstWindow(fetches, body)), 0) << c.args.size();
    EXPECT_EQ(fake().out.find("1042") != std::string::npos, c.verbose) << c.args.size() << "\n"
                                                                       << fake().out;
  }
  EXPECT_EQ(fake().keyWaits, 0);
}

TEST_F(PollingTest, WindowsOfThreeDays) {
  pass(3);
  ASSERT_EQ(fetches.size(), 4u);
  const char* bounds[] = {"2024-05-07", "2024-05-10", "2024-05-13", "2024-05-16", "2024-05-19"};
  for (size_t i = 0; i < fetches.size(); ++i) {
    EXPECT_EQ(fetches[i].start, stamp(bounds[i])) << i;
    EXPECT_EQ(fetches[i].end, stamp(bounds[i + 1])) << i;
  }
  EXPECT_EQ(fake().out, "En cours...\n" + unreachable("2024-05-07") + unreachable("2024-05-10") +
                            unreachable("2024-05-13") + unreachable("2024-05-16") +
                            "FAIT : attente\n");
  EXPECT_TRUE(fake().sleeps.empty());
}

TEST_F(PollingTest, ZeroDaysGivesOneWindowOfToday) {
  pass(0);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].start, stamp("2024-05-10"));
  EXPECT_EQ(fetches[0].end, stamp("2024-05-10"));
}

TEST_F(PollingTest, WindowsCrossMonthAndYearEnds) {
  fake().now = FakeEnv::civil(2024, 12, 30, 0, 0, 0);
  pass(2);
  ASSERT_EQ(fetches.size(), 3u);
  EXPECT_EQ(fetches[0].start, stamp("2024-12-28"));
  EXPECT_EQ(fetches[1].start, stamp("2024-12-30"));
  EXPECT_EQ(fetches[2].start, stamp("2025-01-01"));
  EXPECT_EQ(fetches[2].end, stamp("2025-01-03"));
}

TEST_F(PollingTest, NegativeOrLargestDaysGiveNoWindow) {
  for (int32_t n :
       {-2, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    fake().out.clear();
    pass(n);
    EXPECT_TRUE(fetches.empty()) << n;
    EXPECT_EQ(fake().out, "En cours...\nFAIT : attente\n") << n;
  }
}

TEST_F(PollingTest, WindowsPastTheYear9999AreStillFetched) {
  fake().now = FakeEnv::civil(2026, 3, 1, 9);
  pass(2000);
  ASSERT_EQ(fetches.size(), 2001u);
  EXPECT_EQ(fetches[0].start, stamp("2020-09-08"));
  EXPECT_EQ(fetches[0].end, stamp("2026-03-01"));
  // Each window starts where the last one ended.
  for (size_t i = 1; i < fetches.size(); ++i) {
    ASSERT_EQ(fetches[i].start, fetches[i - 1].end) << i;
  }
  // 2 958 465 is 31 December 9999, 46 082 is 1 March 2026: window k ends on
  // day 46 082 + 2 000 k, so window 1456 is the last whose end converts.
  EXPECT_EQ(fetches[1456].end, stamp("9998-12-13"));
  EXPECT_EQ(fetches[1457].start, stamp("9998-12-13"));
  EXPECT_EQ(fetches[1457].end, kInvalidStamp);
  EXPECT_EQ(fetches.back().start, kInvalidStamp);
  EXPECT_EQ(fetches.back().end, kInvalidStamp);
}

TEST_F(PollingTest, ABrokenClockStillFetchesEveryWindow) {
  fake().clockBroken = true;
  pass(1);
  ASSERT_EQ(fetches.size(), 2u);
  for (const Fetch& f : fetches) {
    EXPECT_EQ(f.start, kInvalidStamp);
    EXPECT_EQ(f.end, kInvalidStamp);
  }
}

TEST_F(PollingTest, CountedPassesSleepBetweenButNotAfter) {
  fake().settings["ORBILOGE_PASSES"] = "2";
  EXPECT_EQ(run({"/data/boxoffice.mdb", "1", "1500"}), 0);
  const std::string pass =
      "En cours...\n" + unreachable("2024-05-09") + unreachable("2024-05-10") + "FAIT : attente\n";
  EXPECT_EQ(fake().out, kBanner + pass + pass + stopping(0));
  EXPECT_EQ(fake().sleeps, std::vector<uint32_t>{1500});
  ASSERT_EQ(fetches.size(), 4u);
  EXPECT_EQ(fetches[0].start, stamp("2024-05-09"));
  EXPECT_EQ(fetches[3].end, stamp("2024-05-11"));
}

TEST_F(PollingTest, EachPassTakesTheTimeAfresh) {
  // The fake clock does not move by itself; a fetch that moves it past
  // midnight shows that a pass keeps its dates and the next one starts anew.
  fake().settings["ORBILOGE_PASSES"] = "2";
  fake().now = FakeEnv::civil(2024, 5, 10, 23, 59, 59);
  const ShopGet advancingFetch = [this](const HttpRequest& request) {
    fake().now += 3600;
    return unreachableShop(request);
  };
  EXPECT_EQ(run({"db", "1", "0"}, advancingFetch), 0);
  ASSERT_EQ(fetches.size(), 4u);
  const char* expected[][2] = {{"2024-05-09", "2024-05-10"},
                               {"2024-05-10", "2024-05-11"},
                               {"2024-05-10", "2024-05-11"},
                               {"2024-05-11", "2024-05-12"}};
  for (size_t i = 0; i < fetches.size(); ++i) {
    EXPECT_EQ(fetches[i].start, stamp(expected[i][0])) << i;
    EXPECT_EQ(fetches[i].end, stamp(expected[i][1])) << i;
  }
}

TEST_F(PollingTest, NegativeWaitSleepsZero) {
  fake().settings["ORBILOGE_PASSES"] = "3";
  struct Case {
    const char* wait;
    uint32_t slept;
  };
  const Case cases[] = {{"-1", 0}, {"-2147483648", 0}, {"-99999999999", 0},
                        {"0", 0},  {"+250", 250},      {"86400000", 86400000u}};
  for (const Case& c : cases) {
    fake().sleeps.clear();
    EXPECT_EQ(run({"db", "0", c.wait}), 0) << c.wait;
    EXPECT_EQ(fake().sleeps, (std::vector<uint32_t>{c.slept, c.slept})) << c.wait;
  }
}

TEST_F(PollingTest, WithoutAPassCountTheCycleDoesNotEnd) {
  const char* const settings[] = {"", " \t", nullptr};
  for (const char* setting : settings) {
    fetches.clear();
    fake().sleeps.clear();
    if (setting == nullptr) {
      fake().settings.erase("ORBILOGE_PASSES");
    } else {
      fake().settings["ORBILOGE_PASSES"] = setting;
    }
    stopAfter = 5;
    EXPECT_THROW(run({"db", "0", "10"}), Stop) << (setting ? setting : "unset");
    EXPECT_EQ(fake().sleeps, (std::vector<uint32_t>{10, 10, 10, 10}))
        << (setting ? setting : "unset");
    // Only a return says that the program stops; this run never returned.
    EXPECT_EQ(fake().out.find("s'arrête"), std::string::npos) << fake().out;
  }
}

// The yellow line comes after the banner and before the first pass, and
// only for an endless cycle.
TEST_F(PollingTest, AShortWaitOfAnEndlessCycleIsSaidBeforeTheFirstPass) {
  struct Case {
    const char* wait;
    const char* passes;   // nullptr: not set
    const char* warning;  // nullptr: none
  };
  const Case cases[] = {
      {"10", nullptr,
       "<14>WARNING: 10 ms d'attente entre deux passages : la boutique sera interrogée presque "
       "sans pause ; une attente de 300000 ms (5 minutes) est l'usage\n<15>"},
      {"59999", nullptr,
       "<14>WARNING: 59999 ms d'attente entre deux passages : la boutique sera interrogée presque "
       "sans pause ; une attente de 300000 ms (5 minutes) est l'usage\n<15>"},
      {"-7", nullptr,
       "<14>WARNING: 0 ms d'attente entre deux passages : la boutique sera interrogée presque "
       "sans pause ; une attente de 300000 ms (5 minutes) est l'usage\n<15>"},
      {"60000", nullptr, nullptr},
      {"300000", nullptr, nullptr},
      {"10", "3", nullptr},
      {"0", "1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wait) + (c.passes ? " passes" : " endless"));
    fake().out.clear();
    fetches.clear();
    if (c.passes == nullptr) {
      fake().settings.erase("ORBILOGE_PASSES");
      stopAfter = 1;
      EXPECT_THROW(run({"/data/boxoffice.db", "0", c.wait}), Stop);
    } else {
      fake().settings["ORBILOGE_PASSES"] = c.passes;
      stopAfter = 0;
      EXPECT_EQ(run({"/data/boxoffice.db", "0", c.wait}), 0);
    }
    const std::string& out = fake().out;
    if (c.warning == nullptr) {
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
      EXPECT_EQ(out.rfind(std::string(kBanner) + "En cours...\n", 0), 0u) << out;
    } else {
      EXPECT_EQ(out.rfind(std::string(kBanner) + c.warning + "En cours...\n", 0), 0u) << out;
    }
  }
}

TEST_F(PollingTest, MissingShopHostIsAnError) {
  for (const char* setting : {static_cast<const char*>(nullptr), "", "   ", " / "}) {
    fake().out.clear();
    if (setting != nullptr) {
      fake().settings["ORBILOGE_SHOP_HOST"] = setting;
    } else {
      fake().settings.erase("ORBILOGE_SHOP_HOST");
    }
    fake().settings["ORBILOGE_PASSES"] = "1";
    EXPECT_EQ(run({"db", "3", "0"}), 1);
    EXPECT_EQ(fake().out,
              std::string(kBanner) +
                  "<12>ERROR: le réglage ORBILOGE_SHOP_HOST (adresse du site de la boutique) est "
                  "absent\n<15>" +
                  stopping(1));
  }
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(fake().sleeps.empty());
}

TEST_F(PollingTest, TheSettingsDriverOpensTheAccessFile) {
  fake().settings["ORBILOGE_PASSES"] = "2";
  fake().settings["ORBILOGE_ODBC_DRIVER"] = " Microsoft Access Driver (*.mdb) ";
  EXPECT_EQ(run({"/data/boxoffice.mdb", "0", "0"}, answersFirstWindow(fetches, "{}")), 0);
  ASSERT_EQ(openings.size(), 1u);
  EXPECT_EQ(openings[0].database.accessDriver, "Microsoft Access Driver (*.mdb)");
  EXPECT_EQ(openings[0].database.kind, DatabaseKind::kAccessFile);
  EXPECT_EQ(fetches.size(), 2u);
}

TEST_F(PollingTest, NoAccessDriverIsAnErrorAtStartUp) {
  if (driverListed(installedOdbcDrivers(), kAceDriver))
    GTEST_SKIP() << "this machine has the Access Database Engine";
  fake().settings.erase("ORBILOGE_ODBC_DRIVER");
  fake().settings["ORBILOGE_PASSES"] = "1";
  const std::string seen = [] {
    std::string names;
    for (const std::string& name : accessDriversAmong(installedOdbcDrivers()))
      names += (names.empty() ? "" : ", ") + name;
    return names.empty() ? std::string("aucun") : names;
  }();
  EXPECT_EQ(run({"C:\\Billetterie\\Théâtre.accdb", "3", "0"}), 1);
  EXPECT_EQ(
      fake().out,
      std::string(kBanner) +
          format("<12>ERROR: aucun pilote Access pour [C:\\Billetterie\\Théâtre.accdb] dans ce "
                 "programme %d bits ; pilotes vus : %s ; installez le moteur de base de données "
                 "Access (Microsoft Access Database Engine) %d bits\n<15>",
                 programBits(), seen.c_str(), programBits()) +
          stopping(1));
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(fake().lockRequests.empty());
  EXPECT_TRUE(fake().identityLockRequests.empty());
  EXPECT_TRUE(fake().lockFileRequests.empty());
  // A database that is no Access file needs no driver.
  EXPECT_EQ(run({"/data/boxoffice.db", "0", "0"}), 0);
  EXPECT_EQ(fetches.size(), 1u);
}

// A settings file that cannot be used whole is said once, right after the
// banner, and the program goes on: here it runs its pass with the file's
// shop host.
TEST_F(PollingTest, TheSettingsFileProblemsFollowTheBannerAndTheProgramGoesOn) {
  fake().settings.erase("ORBILOGE_SHOP_HOST");
  fake().putSettingsFile({true, "",
                          "[orbiloge]\nORBILOGE_SHOP_HOTS=x\nORBILOGE_SHOP_HOST=127.0.0.1:8080\n"
                          "ORBILOGE_PASSES=1\n\n; la suite\n[autre]\n"});
  EXPECT_EQ(run({"/data/boxoffice.mdb", "0", "0"}), 0);
  EXPECT_EQ(fake().out,
            std::string(kBanner) +
                "<12>ERROR: orbiloge.ini ligne 2 ignorée : réglage inconnu ORBILOGE_SHOP_HOTS\n<15>"
                "<12>ERROR: orbiloge.ini ligne 7 ignorée : hors de la section [orbiloge]\n<15>"
                "En cours...\n" +
                unreachable("2024-05-10") + "FAIT : attente\n" + stopping(0));
  EXPECT_EQ(fetches.size(), 1u);
}

TEST_F(PollingTest, TheCycleRunsUnderTheLockOfItsDatabaseFile) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  EXPECT_EQ(run({"/data/boxoffice.mdb", "0", "0"}), 0);
  EXPECT_EQ(fake().lockFileRequests, std::vector<std::string>{"/data/boxoffice.mdb.orbiloge-lock"});
  EXPECT_EQ(fake().identityLockRequests, std::vector<std::string>{"/data/boxoffice.mdb"});
  EXPECT_TRUE(fake().lockRequests.empty());
  EXPECT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fake().out.find("WARNING"), std::string::npos) << fake().out;
}

TEST_F(PollingTest, AnotherRunningCopyStopsThisOne) {
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/data/boxoffice.mdb", "/data/boxoffice.mdb"},
      {"C:\\Billetterie\\Théâtre.mdb", "C:\\Billetterie\\Théâtre.mdb"},
      {"odbc:Driver=SQLite3;Database=/data/x.db;PWD=s3cret", "connexion ODBC"},
  };
  fake().regularFiles.insert("/data/x.db");
  fake().settings["ORBILOGE_PASSES"] = "1";
  // Held through the lock file, then through the machine-wide lock only.
  for (const LockFileResult fileLock : {LockFileResult::kHeldElsewhere, LockFileResult::kHeld}) {
    fake().lockFileResult = fileLock;
    fake().lockHeldElsewhere = fileLock == LockFileResult::kHeld;
    for (const auto& c : cases) {
      fake().out.clear();
      EXPECT_EQ(run({c.path, "3", "0"}), 3) << c.path;
      EXPECT_EQ(fake().out, std::string(kBanner) +
                                "<12>ERROR: Orbiloge tourne déjà pour la base [" + c.shown +
                                "] ; cette copie s'arrête\n<15>" + stopping(3))
          << c.path;
    }
  }
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(fake().sleeps.empty());
  EXPECT_TRUE(fake().heldLocks.empty());
}

TEST_F(PollingTest, WithoutALockFileTheMachineWideLockAloneGuardsAndSaysSoOnce) {
  fake().lockFileResult = LockFileResult::kUnavailable;
  fake().lockFileReason = "Permission denied";
  fake().settings["ORBILOGE_PASSES"] = "2";
  EXPECT_EQ(run({"boxoffice.db", "0", "0"}), 0);
  EXPECT_EQ(fake().lockFileRequests, std::vector<std::string>{"/work/boxoffice.db.orbiloge-lock"});
  EXPECT_EQ(fake().identityLockRequests, std::vector<std::string>{"boxoffice.db"});
  EXPECT_EQ(fake().out.rfind(std::string(kBanner) +
                                 "<14>WARNING: verrou impossible dans le dossier de la base "
                                 "[/work] : Permission denied ; une autre copie sur un autre poste "
                                 "ne serait pas vue\n<15>En cours...\n",
                             0),
            0u)
      << fake().out;
  EXPECT_EQ(fetches.size(), 2u);

  // Another copy on this machine holds the machine-wide lock.
  fake().out.clear();
  fake().heldLocks.clear();
  fake().lockHeldElsewhere = true;
  EXPECT_EQ(run({"boxoffice.db", "0", "0"}), 3);
  EXPECT_EQ(fake().out,
            std::string(kBanner) +
                "<14>WARNING: verrou impossible dans le dossier de la base [/work] : "
                "Permission denied ; une autre copie sur un autre poste ne serait pas "
                "vue\n<15><12>ERROR: Orbiloge tourne déjà pour la base [boxoffice.db] ; "
                "cette copie s'arrête\n<15>" +
                stopping(3));
}

TEST_F(PollingTest, ADryRunMakesNoLockFile) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  fake().settings["ORBILOGE_DRY_RUN"] = "1";
  EXPECT_EQ(run({"boxoffice.db", "0", "0"}), 0);
  EXPECT_TRUE(fake().lockFileRequests.empty());
  EXPECT_EQ(fake().identityLockRequests, std::vector<std::string>{"boxoffice.db"});
}

TEST_F(PollingTest, AConnectionThatNamesNoFileIsLockedByItsText) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  for (const char* connection :
       {"odbc:DSN=Billetterie;PWD=s3cret", "odbc:Driver=SQLite3;Database=/data/missing.db"}) {
    fake().lockRequests.clear();
    EXPECT_EQ(run({connection, "0", "0"}), 0) << connection;
    EXPECT_EQ(fake().lockRequests, std::vector<std::string>{instanceLockName(connection)});
  }
  EXPECT_TRUE(fake().lockFileRequests.empty());
}

TEST_F(PollingTest, AShopSettingWithAnotherSchemeIsRefusedBeforeAnythingElse) {
  const struct {
    const char* setting;
    const char* shown;
  } cases[] = {
      {"ftp://shop.example", "ftp://shop.example"},
      {" file:///etc/passwd", "file:///etc/passwd"},
      {"gopher://alice:s3cret@127.0.0.1:70/", "gopher://127.0.0.1:70"},
      {"127.0.0.1://x", "127.0.0.1://x"},
  };
  fake().lockHeldElsewhere = true;
  fake().settings["ORBILOGE_PASSES"] = "1";
  for (const auto& c : cases) {
    fake().out.clear();
    fake().settings["ORBILOGE_SHOP_HOST"] = c.setting;
    EXPECT_EQ(run({"/data/boxoffice.mdb", "3", "0"}), 1) << c.setting;
    EXPECT_EQ(fake().out, std::string(kBanner) +
                              "<12>ERROR: le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou "
                              "https:// : [" +
                              c.shown + "]\n<15>" + stopping(1))
        << c.setting;
  }
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(fake().lockRequests.empty());
  EXPECT_TRUE(fake().identityLockRequests.empty());
  EXPECT_TRUE(fake().lockFileRequests.empty());
}

TEST_F(PollingTest, NoLockBeforeTheArgumentsAndTheShopHostAreChecked) {
  fake().lockHeldElsewhere = true;
  EXPECT_EQ(run({"/data/boxoffice.mdb"}), -1);
  fake().settings.erase("ORBILOGE_SHOP_HOST");
  EXPECT_EQ(run({"/data/boxoffice.mdb", "3", "0"}), 1);
  // The check mode writes nothing that stays, so it runs beside a polling
  // copy.
  run({"--check", "/nonexistent/folder/boxoffice.db"});
  EXPECT_TRUE(fake().lockRequests.empty());
  EXPECT_TRUE(fake().identityLockRequests.empty());
  EXPECT_TRUE(fake().lockFileRequests.empty());
  EXPECT_EQ(fake().out.find("tourne déjà"), std::string::npos);
}

TEST_F(PollingTest, TheCheckModeEndsWithTheStopLineOfItsStatus) {
  EXPECT_EQ(run({"--check", "/nonexistent/folder/boxoffice.db"}), 1);
  const std::string& out = fake().out;
  ASSERT_GT(out.size(), stopping(1).size()) << out;
  EXPECT_EQ(out.substr(out.size() - stopping(1).size()), stopping(1)) << out;
  // Said once, at the very end.
  EXPECT_EQ(out.find("s'arrête"), out.rfind("s'arrête")) << out;
}

// A log file of ORBILOGE_LOG_FILE in a folder of its own, removed with it.
class LogFolder {
 public:
  LogFolder() {
    std::random_device random;
    do {
      folder_ =
          std::filesystem::temp_directory_path() / ("orbiloge-polling-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(folder_));
  }
  ~LogFolder() { std::filesystem::remove_all(folder_); }
  std::string path(const char* name = "orbiloge.log") const { return (folder_ / name).string(); }
  std::string text(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path folder_;
};

TEST_F(PollingTest, PastItsLimitTheLogIsRenamedBeforeAPassAndTheNewOneSaysSo) {
  LogFolder folder;
  const std::string log = folder.path();
  const std::string earlier(100001, 'x');
  std::ofstream(log, std::ios::binary) << earlier;
  fake().settings["ORBILOGE_LOG_FILE"] = log;
  fake().settings["ORBILOGE_LOG_MAX"] = "100000";
  fake().settings["ORBILOGE_PASSES"] = "2";
  EXPECT_EQ(run({"/data/boxoffice.db", "0", "1000"}), 0);
  const std::string renamed = "INFO: fichier journal précédent renommé en " + log + ".1\n";
  // Before the first pass; the second finds the new file small.
  EXPECT_EQ(fake().out.find(std::string(kBanner) + renamed + "En cours...\n"), 0u) << fake().out;
  EXPECT_EQ(fake().out.find(renamed), fake().out.rfind(renamed)) << fake().out;
  EXPECT_EQ(folder.text(log + ".1"), earlier + "2024-05-10 17:30:12 " + kBanner);
  EXPECT_EQ(folder.text(log).find("2024-05-10 17:30:12 " + renamed), 0u) << folder.text(log);
  // The setup check never renames the file of the copy that imports.
  fake().renames.clear();
  std::ofstream(log, std::ios::binary | std::ios::app) << earlier;
  run({"--check", "/data/boxoffice.db"});
  EXPECT_TRUE(fake().renames.empty());
}

TEST_F(PollingTest, ALogThatCannotBeRenamedIsSaidOnceAndTriedAtEveryPass) {
  LogFolder folder;
  const std::string log = folder.path();
  std::ofstream(log, std::ios::binary) << std::string(100001, 'x');
  fake().settings["ORBILOGE_LOG_FILE"] = log;
  fake().settings["ORBILOGE_LOG_MAX"] = "100000";
  fake().settings["ORBILOGE_PASSES"] = "3";
  fake().renameProblem = "Sharing violation";
  EXPECT_EQ(run({"/data/boxoffice.db", "0", "1000"}), 0);
  const std::string warning = "<14>WARNING: fichier journal [" + log +
                              "] : renommage impossible (Sharing violation) ; nouvel essai au "
                              "prochain passage\n<15>";
  EXPECT_EQ(fake().out.find(std::string(kBanner) + warning + "En cours...\n"), 0u) << fake().out;
  EXPECT_EQ(fake().out.find(warning), fake().out.rfind(warning)) << fake().out;
  EXPECT_EQ(fake().renames.size(), 3u);
  // The lines went on into the same file.
  EXPECT_NE(folder.text(log).find("renommage impossible"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(log + ".1"));
}

TEST_F(PollingTest, TheCheckCountsALogFileThatCannotBeOpened) {
  const ShopGet shop = [](const HttpRequest&) {
    return HttpResult{true, 200, R"({"items":[]})", ""};
  };
  EXPECT_EQ(run({"--check", "/data/boxoffice.db"}, shop), 0) << fake().out;
  LogFolder folder;
  const std::string log = folder.path("absent/orbiloge.log");
  fake().settings["ORBILOGE_LOG_FILE"] = log;
  fake().out.clear();
  EXPECT_EQ(run({"--check", "/data/boxoffice.db"}, shop), 1);
  const std::string& out = fake().out;
  const std::string line = "<12>ERROR: fichier journal [" + log + "] impossible à ouvrir: ";
  // At start-up, then among the settings, counted.
  EXPECT_EQ(out.find(std::string(kBanner) + line), 0u) << out;
  EXPECT_NE(out.find(line, 1), std::string::npos) << out;
  EXPECT_NE(out.find("<12>ERROR: vérification terminée : 1 point à corriger\n"), std::string::npos)
      << out;
}

TEST_F(PollingTest, EachAnswerGoesToTheImportWithTheDatabaseAndTheSettings) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  fake().settings["ORBILOGE_DB_PASSWORD"] = "4711";
  fake().settings["ORBILOGE_DB_BUSY_TIMEOUT_MS"] = "250";
  for (const char* dryRun : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(dryRun ? "dry run" : "real run");
    if (dryRun != nullptr) fake().settings["ORBILOGE_DRY_RUN"] = dryRun;
    fake().out.clear();
    fetches.clear();
    openings.clear();
    EXPECT_EQ(
        run({"/data/boxoffice.mdb", "1", "0"}, answersFirstWindow(fetches, R"({"items":[]})")), 0);
    // The second window has no answer: its text is printed and the pass goes on.
    EXPECT_EQ(fake().out,
              std::string(kBanner) + "En cours...\n" + emptySummary("2024-05-09") +
                  unreachable("2024-05-10", "connexion refusée (Couldn't connect to server)") +
                  "FAIT : attente\n" + stopping(0));
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_EQ(openings[0].database.argument, "/data/boxoffice.mdb");
    EXPECT_EQ(openings[0].options.password, "4711");
    EXPECT_EQ(openings[0].options.busyTimeoutMs, 250);
    EXPECT_EQ(openings[0].options.readOnly, dryRun != nullptr);
    EXPECT_EQ(fetches.size(), 2u);
  }
}

TEST_F(PollingTest, TheVerboseArgumentReachesTheImport) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  const std::string body = R"({"items":[{"number":1042,"paymentStatus":"PENDING"}]})";
  const std::string quiet = std::string(kBanner) + "En cours...\n" + "INFO[" + stamp("2024-05-10") +
                            " Commandes Wix: 1, Ajoutées dans Corvala; 0, Déjà présented dans "
                            "Corvala: 0, total: 0\nFAIT : attente\n" +
                            stopping(0);
  EXPECT_EQ(run({"/data/boxoffice.mdb", "0", "0"}, answersFirstWindow(fetches, body)), 0);
  EXPECT_EQ(fake().out, quiet);
  // The order's trace lines come before the summary.
  fake().out.clear();
  fetches.clear();
  EXPECT_EQ(run({"/data/boxoffice.mdb", "0", "0", "v"}, answersFirstWindow(fetches, body)), 0);
  EXPECT_NE(fake().out, quiet);
  EXPECT_NE(fake().out.find("1042"), std::string::npos) << fake().out;
  EXPECT_EQ(fake().out.substr(fake().out.size() - 100), quiet.substr(quiet.size() - 100));
}

// The database's folder may come after the program (a network share mounted
// late at boot): until the file can be read, no pass locks anything, makes a
// lock file or asks the shop; the first pass that reads it locks it first.
TEST_F(PollingTest, NothingIsLockedNorFetchedBeforeTheFileIsThere) {
  // The file comes between the second and the third pass.
  struct ArrivingFileEnv : FakeEnv {
    void sleepMilliseconds(uint32_t milliseconds) override {
      FakeEnv::sleepMilliseconds(milliseconds);
      if (sleeps.size() == 2) unreadableFiles.clear();
    }
  };
  const std::string missing =
      "<12>ERROR: base de données [/data/boxoffice.mdb] introuvable ou illisible : fichier "
      "introuvable (No such file or directory) ; nouvel essai au prochain passage\n<15>";
  for (const char* dryRun : {"0", "1"}) {
    SCOPED_TRACE(dryRun);
    ArrivingFileEnv arriving;
    arriving.settings = fake().settings;
    arriving.settings["ORBILOGE_PASSES"] = "4";
    arriving.settings["ORBILOGE_DRY_RUN"] = dryRun;
    arriving.now = fake().now;
    arriving.unreadableFiles["/data/boxoffice.mdb"] = "No such file or directory";
    setEnvForTesting(&arriving);
    fetches.clear();
    EXPECT_EQ(run({"/data/boxoffice.mdb", "0", "700"}), 0);
    setEnvForTesting(&fake());
    EXPECT_EQ(arriving.out, std::string(kBanner) + missing + missing + "En cours...\n" +
                                unreachable("2024-05-10") + "FAIT : attente\nEn cours...\n" +
                                unreachable("2024-05-10") + "FAIT : attente\n" + stopping(0));
    EXPECT_EQ(arriving.sleeps, (std::vector<uint32_t>{700, 700, 700}));
    EXPECT_EQ(fetches.size(), 2u);
    // Locked once, when the file came.
    EXPECT_EQ(arriving.identityLockRequests, std::vector<std::string>{"/data/boxoffice.mdb"});
    EXPECT_EQ(arriving.lockFileRequests.size(), std::string(dryRun) == "1" ? 0u : 1u);
    EXPECT_TRUE(arriving.lockRequests.empty());
  }
}

TEST_F(PollingTest, AMachineLockThatCannotBeTakenStopsTheProgram) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  fake().machineLockProblem = "No locks available";
  const struct {
    const char* argument;
    const char* shown;
  } cases[] = {
      {"/data/boxoffice.db", "/data/boxoffice.db"},
      {"odbc:DSN=Billetterie;PWD=s3cret", "connexion ODBC"},
  };
  for (const auto& c : cases) {
    fake().out.clear();
    EXPECT_EQ(run({c.argument, "0", "0"}), 1) << c.argument;
    EXPECT_EQ(fake().out, std::string(kBanner) + "<12>ERROR: verrou impossible pour [" + c.shown +
                              "] : No locks available\n<15>" + stopping(1));
  }
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(fake().sleeps.empty());
}

TEST_F(PollingTest, AnOdbcStringWhoseFileCannotBeToldIsRefusedAtStartUp) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  fake().regularFiles = {"/data/a.db"};
  const struct {
    const char* argument;
    const char* line;
  } cases[] = {
      {"odbc:Driver=SQLite3;Database=/data/a.db;Data Source=/data/b.db;PWD=s3cret",
       "ERROR: la chaîne ODBC nomme plus d'un fichier (Database, Data Source) : gardez-en un "
       "seul\n"},
      {"odbc:Driver=SQLite3;Database=file:/data/a.db;NoCreat=1;PWD=s3cret",
       "ERROR: la chaîne ODBC nomme la base par une URI (file:) : donnez le chemin du fichier\n"},
  };
  for (const auto& c : cases) {
    fake().out.clear();
    EXPECT_EQ(run({c.argument, "0", "0"}), 1) << c.argument;
    EXPECT_EQ(fake().out, std::string(kBanner) + "<12>" + c.line + "<15>" + stopping(1));
  }
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(openings.empty());
  EXPECT_TRUE(fake().lockRequests.empty());
  EXPECT_TRUE(fake().identityLockRequests.empty());
  EXPECT_TRUE(fake().lockFileRequests.empty());
  EXPECT_TRUE(fake().sleeps.empty());
}

TEST_F(PollingTest, AnArgumentNotUnderstoodIsSaidBeforeTheUsage) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"db", "abc", "0"}, "ERROR: argument <jours> [abc] : nombre entier de 0 à 366 attendu\n"},
      {{"db", "60000", "1"},
       "ERROR: argument <jours> [60000] : nombre entier de 0 à 366 attendu\n"},
      {{"db", "1", "abc", "v"},
       "ERROR: argument <attente ms> [abc] : nombre entier jusqu'à 86400000 attendu\n"},
      {{"--check", "box.db", "extra"}, ""},
  };
  for (const auto& c : cases) {
    fake().out.clear();
    fake().keyWaits = 0;
    EXPECT_EQ(run(c.args), -1) << c.error;
    EXPECT_EQ(fake().out, std::string(kBanner) +
                              (c.error.empty() ? "" : "<12>" + c.error + "<15>") + kUsage +
                              stopping(-1));
    EXPECT_EQ(fake().keyWaits, 1);
  }
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(openings.empty());
  EXPECT_TRUE(fake().lockRequests.empty());
  EXPECT_TRUE(fake().identityLockRequests.empty());
}

TEST_F(PollingTest, SettingsNotUnderstoodStopTheProgramBeforeAnything) {
  fake().settings = {{"ORBILOGE_SHOP_HOST", "127.0.0.1:8080"},
                     {"ORBILOGE_DRY_RUN", "true!"},
                     {"ORBILOGE_PASSES", "abc"}};
  EXPECT_EQ(run({"/data/boxoffice.db", "0", "0"}), 1);
  EXPECT_EQ(fake().out,
            std::string(kBanner) +
                "<12>ERROR: réglage ORBILOGE_PASSES : valeur [abc] incomprise, attendu : un nombre "
                "entier de 1 à 1000000000\n<15>"
                "<12>ERROR: réglage ORBILOGE_DRY_RUN : valeur [true!] incomprise, attendu : 1, "
                "oui, yes, true, 0, non, no ou false\n<15>" +
                stopping(1));
  EXPECT_TRUE(fetches.empty());
  EXPECT_TRUE(openings.empty());
  EXPECT_TRUE(fake().lockRequests.empty());
  EXPECT_TRUE(fake().identityLockRequests.empty());
  EXPECT_TRUE(fake().sleeps.empty());
}

TEST_F(PollingTest, APasswordOverPlainHttpIsRefusedUnlessTheShopIsThisMachine) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  const std::string refusal =
      std::string(kBanner) +
      "<12>ERROR: le mot de passe de la boutique ne part jamais en clair : écrivez https:// dans "
      "ORBILOGE_SHOP_HOST\n<15>" +
      stopping(1);
  const struct {
    const char* host;
    bool refused;
  } cases[] = {
      {"orbiloge:S3cret@boutique.example.fr", true},
      {"http://orbiloge:S3cret@boutique.example.fr/", true},
      {"HTTP://orbiloge:S3cret@192.168.1.20:8080", true},
      {"http://orbiloge:S3cret@128.0.0.1", true},
      {"orbiloge:S3cret@127.0.0.1:8080", false},
      {"http://orbiloge:S3cret@127.1.2.3", false},
      {"http://orbiloge:S3cret@LocalHost:8080", false},
      {"http://orbiloge:S3cret@[::1]:8080", false},
      {"https://orbiloge:S3cret@boutique.example.fr", false},
      {"boutique.example.fr", false},
      {"http://orbiloge@boutique.example.fr", false},
  };
  for (const auto& c : cases) {
    fake().out.clear();
    fetches.clear();
    fake().settings["ORBILOGE_SHOP_HOST"] = c.host;
    EXPECT_EQ(run({"/data/boxoffice.db", "0", "0"}), c.refused ? 1 : 0) << c.host;
    if (c.refused) {
      EXPECT_EQ(fake().out, refusal) << c.host;
      EXPECT_TRUE(fetches.empty()) << c.host;
    } else {
      EXPECT_EQ(fetches.size(), 1u) << c.host;
    }
  }
}

TEST_F(PollingTest, AShopThatRefusesAccessOpensNoDatabaseAndPrintsNoSummary) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  for (const long status : {401L, 403L}) {
    fake().out.clear();
    fetches.clear();
    const ShopGet refusing = [this, status](const HttpRequest& request) {
      fetches.push_back(windowOf(request));
      return HttpResult{true, status, "<html>Forbidden</html>", ""};
    };
    EXPECT_EQ(run({"/data/boxoffice.db", "1", "0"}, refusing), 0);
    std::string refused;
    for (const char* date : {"2024-05-09", "2024-05-10"}) {
      refused += format(
          "<12>ERROR: la boutique refuse l'accès (HTTP %ld) pour la fenêtre %s : vérifiez le nom "
          "et le mot de passe dans ORBILOGE_SHOP_HOST\n<15>",
          status, stamp(date).c_str());
    }
    EXPECT_EQ(fake().out,
              std::string(kBanner) + "En cours...\n" + refused + "FAIT : attente\n" + stopping(0));
    EXPECT_EQ(fetches.size(), 2u);
  }
  EXPECT_TRUE(openings.empty());
}

// The summary of a window of the pass test below: one order, `created`
// stored and `present` found.
std::string oneOrderSummary(const char* date, int created, int present) {
  return "INFO[" + stamp(date) + " Commandes Wix: 1, Ajoutées dans Corvala; " +
         std::to_string(created) + ", Déjà présented dans Corvala: " + std::to_string(present) +
         ", total: 1\n";
}

// Show 17 on 12 October 2024 at 20:30, its tariff 3 "Tarif Normal" at 30.00;
// gives its performance key.
PerformanceKey addOctoberShow(FakeBoxOfficeDb& db) {
  const PerformanceKey october = "#10/12/2024 20:30:00#";
  FakeRow show = {{"showid", int32_t{17}}, {"deleted", YesNo{false}}};
  for (int k = 1; k <= 14; ++k) {
    show.emplace_back(schema::tariffNameColumn(k),
                      k == 3 ? FieldValue{std::string("Tarif Normal")} : FieldValue{});
    show.emplace_back(schema::tariffPriceColumn(k),
                      k == 3 ? FieldValue{Currency{300000}} : FieldValue{});
  }
  db.addShows(october, {show});
  return october;
}

// Paid order 1042: two seats of that show's tariff.
constexpr char kPaidOrder1042[] =
    R"({"items":[{"number":1042,"paymentStatus":"PAID","_dateCreated":"2024-05-05T10:00:00Z",)"
    R"("lineItems":[{"quantity":2,"price":30,"options":[)"
    R"({"option":"Séance","selection":"Le 12 Octobre à 20H30"},)"
    R"({"option":"Formule","selection":"Spectacle Uniquement"}]}]}]})";

TEST_F(PollingTest, APassReadsTheStoredKeysAndEachShowOnceAndTheNextPassAfresh) {
  fake().settings["ORBILOGE_PASSES"] = "2";
  const PerformanceKey october = addOctoberShow(db);
  const std::string body = kPaidOrder1042;
  // Every window answers the same order. Between the passes, staff delete
  // its row.
  const ShopGet shop = [&](const HttpRequest& request) {
    fetches.push_back(windowOf(request));
    if (fetches.size() == 4) db.reserve.clear();
    return HttpResult{true, 200, body, ""};
  };
  EXPECT_EQ(run({"/data/boxoffice.mdb", "2", "0"}, shop), 0);
  const std::string created = "<10>INFO:Commande Wix [1042] créée dans Corvala\n<15>";
  const std::string pass = "En cours...\n" + created + oneOrderSummary("2024-05-08", 1, 0) +
                           oneOrderSummary("2024-05-10", 0, 1) +
                           oneOrderSummary("2024-05-12", 0, 1) + "FAIT : attente\n";
  EXPECT_EQ(fake().out, std::string(kBanner) + pass + pass + stopping(0));
  EXPECT_EQ(db.reserve.size(), 1u);
  EXPECT_EQ(openings.size(), 6u);
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 2);
  EXPECT_EQ(db.count("open " + schema::showQuery(october)), 2);
}

// A restore from a backup while the program runs puts new files under the
// database's names. Each row: what the restore replaces during the first
// window of a pass of two, and whether the run stores anything.
TEST_F(PollingTest, FilesReplacedUnderTheirNamesAreLockedAgainBeforeTheNextWindow) {
  const std::string replaced =
      "<14>WARNING: la base [/data/boxoffice.db] ou son fichier de verrou a été remplacé "
      "(restauration ?) : verrous repris\n<15>";
  const struct {
    const char* name;
    std::vector<std::string> names;
    const char* dryRun;
    LockFileResult lockFile;
  } cases[] = {
      {"database", {"/data/boxoffice.db"}, "0", LockFileResult::kHeld},
      {"lock file", {"/data/boxoffice.db.orbiloge-lock"}, "0", LockFileResult::kHeld},
      {"both",
       {"/data/boxoffice.db", "/data/boxoffice.db.orbiloge-lock"},
       "0",
       LockFileResult::kHeld},
      {"dry run", {"/data/boxoffice.db"}, "1", LockFileResult::kHeld},
      {"no lock file", {"/data/boxoffice.db"}, "0", LockFileResult::kUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFakeEnv scoped;
    FakeEnv& e = scoped.fake;
    e.now = fake().now;
    e.settings = fake().settings;
    e.settings["ORBILOGE_PASSES"] = "2";
    e.settings["ORBILOGE_DRY_RUN"] = c.dryRun;
    e.lockFileResult = c.lockFile;
    fetches.clear();
    const ShopGet shop = [&](const HttpRequest& request) {
      fetches.push_back(windowOf(request));
      if (fetches.size() == 1) e.replacedNames.insert(c.names.begin(), c.names.end());
      return HttpResult{false, 0, "", "[fetch]"};
    };
    EXPECT_EQ(run({"/data/boxoffice.db", "1", "0"}, shop), 0);
    // Taken again, a lock file that cannot be made is said again.
    const std::string retaken =
        c.lockFile == LockFileResult::kHeld
            ? replaced
            : replaced +
                  "<14>WARNING: verrou impossible dans le dossier de la base [/data] : Permission "
                  "denied ; une autre copie sur un autre poste ne serait pas vue\n<15>";
    const std::string pass =
        unreachable("2024-05-09") + retaken + unreachable("2024-05-10") + "FAIT : attente\n";
    const size_t first = e.out.find("En cours...\n");
    ASSERT_NE(first, std::string::npos) << e.out;
    EXPECT_EQ(e.out.substr(first), "En cours...\n" + pass + "En cours...\n" +
                                       unreachable("2024-05-09") + unreachable("2024-05-10") +
                                       "FAIT : attente\n" + stopping(0));
    EXPECT_EQ(e.releases, 1);
    EXPECT_EQ(e.identityLockRequests,
              (std::vector<std::string>{"/data/boxoffice.db", "/data/boxoffice.db"}));
    EXPECT_EQ(e.lockFileRequests.size(), std::string(c.dryRun) == "1" ? 0u : 2u);
    EXPECT_EQ(fetches.size(), 4u);
  }
}

// Locked again on a restored file, the pass reads its keys afresh: a row
// the restored file lacks is written in the pass's next window, not one pass
// later.
TEST_F(PollingTest, AfterARestoreThePassReadsTheRestoredFile) {
  fake().settings["ORBILOGE_PASSES"] = "1";
  addOctoberShow(db);
  const std::string body = kPaidOrder1042;
  // The backup, made before the order came, is restored after the first
  // window.
  const ShopGet shop = [&](const HttpRequest& request) {
    fetches.push_back(windowOf(request));
    if (fetches.size() == 2) {
      db.reserve.clear();
      fake().replacedNames = {"/data/boxoffice.mdb"};
    }
    return HttpResult{true, 200, body, ""};
  };
  EXPECT_EQ(run({"/data/boxoffice.mdb", "2", "0"}, shop), 0);
  const std::string created = "<10>INFO:Commande Wix [1042] créée dans Corvala\n<15>";
  EXPECT_EQ(fake().out,
            std::string(kBanner) + "En cours...\n" + created + oneOrderSummary("2024-05-08", 1, 0) +
                oneOrderSummary("2024-05-10", 0, 1) +
                "<14>WARNING: la base [/data/boxoffice.mdb] ou son fichier de verrou a été "
                "remplacé (restauration ?) : verrous repris\n<15>" +
                created + oneOrderSummary("2024-05-12", 1, 0) + "FAIT : attente\n" + stopping(0));
  EXPECT_EQ(db.reserve.size(), 1u);
}

TEST_F(PollingTest, AnotherCopyThatLockedTheRestoredFileFirstStopsThisOne) {
  fake().settings["ORBILOGE_PASSES"] = "2";
  const ShopGet shop = [&](const HttpRequest& request) {
    fetches.push_back(windowOf(request));
    fake().replacedNames = {"/data/boxoffice.db", "/data/boxoffice.db.orbiloge-lock"};
    fake().lockFileResult = LockFileResult::kHeldElsewhere;
    return HttpResult{false, 0, "", "[fetch]"};
  };
  EXPECT_EQ(run({"/data/boxoffice.db", "1", "0"}, shop), 3);
  EXPECT_EQ(fake().out, std::string(kBanner) + "En cours...\n" + unreachable("2024-05-09") +
                            "<14>WARNING: la base [/data/boxoffice.db] ou son fichier de verrou a "
                            "été remplacé (restauration ?) : verrous repris\n<15>"
                            "<12>ERROR: Orbiloge tourne déjà pour la base [/data/boxoffice.db] ; "
                            "cette copie s'arrête\n<15>" +
                            stopping(3));
  EXPECT_EQ(fetches.size(), 1u);
  EXPECT_TRUE(fake().sleeps.empty());
}

// The file gone in the middle of a pass: its locks go, the pass ends there,
// and the next passes wait as at start-up until it comes back, when it is
// locked again without a word of a restore.
TEST_F(PollingTest, ADatabaseGoneInAPassReleasesItsLocksAndWaits) {
  fake().settings["ORBILOGE_PASSES"] = "2";
  const std::string missing =
      "<12>ERROR: base de données [/data/boxoffice.db] introuvable ou illisible : fichier "
      "introuvable (No such file or directory) ; nouvel essai au prochain passage\n<15>";
  const ShopGet shop = [&](const HttpRequest& request) {
    fetches.push_back(windowOf(request));
    if (fetches.size() == 1) {
      fake().unreadableFiles["/data/boxoffice.db"] = "No such file or directory";
    }
    return HttpResult{false, 0, "", "[fetch]"};
  };
  EXPECT_EQ(run({"/data/boxoffice.db", "1", "0"}, shop), 0);
  EXPECT_EQ(fake().out, std::string(kBanner) + "En cours...\n" + unreachable("2024-05-09") +
                            missing + "FAIT : attente\n" + missing + stopping(0));
  EXPECT_EQ(fake().releases, 1);
  EXPECT_TRUE(fake().identityLocks.empty());
  EXPECT_TRUE(fake().heldLockFiles.empty());

  // It comes back: locked as at start-up, and the windows are asked again.
  fake().out.clear();
  fake().unreadableFiles.clear();
  fake().identityLockRequests.clear();
  EXPECT_EQ(run({"/data/boxoffice.db", "0", "0"}, shop), 0);
  EXPECT_EQ(fake().out, std::string(kBanner) + "En cours...\n" + unreachable("2024-05-10") +
                            "FAIT : attente\nEn cours...\n" + unreachable("2024-05-10") +
                            "FAIT : attente\n" + stopping(0));
  EXPECT_EQ(fake().identityLockRequests, std::vector<std::string>{"/data/boxoffice.db"});
}

TEST_F(PollingTest, AConnectionThatNamesNoFileIsNotCheckedAgain) {
  fake().settings["ORBILOGE_PASSES"] = "2";
  fake().replacedNames = {instanceLockName("odbc:DSN=Billetterie")};
  EXPECT_EQ(run({"odbc:DSN=Billetterie", "1", "0"}), 0);
  // Its only warning: it has no ledger, said once for both passes.
  const std::string noLedger =
      "<14>WARNING: registre indisponible : la chaîne ODBC ne nomme pas de fichier ; Orbiloge "
      "continue sans lui\n<15>";
  EXPECT_EQ(fake().out.rfind(std::string(kBanner) + noLedger + "En cours...\n", 0), 0u)
      << fake().out;
  EXPECT_EQ(fake().out.find("WARNING", std::string(kBanner).size() + noLedger.size()),
            std::string::npos)
      << fake().out;
  EXPECT_TRUE(ledgerPaths.empty());
  EXPECT_EQ(fake().releases, 0);
  EXPECT_EQ(fake().lockRequests.size(), 1u);
  EXPECT_EQ(fetches.size(), 4u);
}

// A row that cannot be read whole is named at the first pass that reads it,
// not at every pass: the program keeps what it has named for as long as it
// runs.
TEST_F(PollingTest, ARowReadInPartIsNamedOnceForAllPasses) {
  fake().settings["ORBILOGE_PASSES"] = "2";
  addOctoberShow(db);
  db.reserve = {{{"extranalcreated", std::string("1042 [x]")}, {"showid", std::string("abc")}},
                {{"extranalcreated", std::string("4294967297 [x]")}, {"showid", int32_t{17}}}};
  const std::string body = kPaidOrder1042;
  const ShopGet shop = [&](const HttpRequest& request) {
    fetches.push_back(windowOf(request));
    return HttpResult{true, 200, body, ""};
  };
  EXPECT_EQ(run({"/data/boxoffice.mdb", "1", "0"}, shop), 0);
  const std::string windows = oneOrderSummary("2024-05-09", 0, 1) +
                              oneOrderSummary("2024-05-10", 0, 1) + "FAIT : attente\n";
  EXPECT_EQ(fake().out,
            std::string(kBanner) + "En cours...\n" +
                "<14>WARNING: une ligne de reserve est lue en partie (clé [1042 [x]]) : showid "
                "illisible\n<15>"
                "<14>WARNING: une ligne de reserve est lue en partie (clé [4294967297 [x]]) : "
                "numéro de commande hors limites\n<15>" +
                windows + "En cours...\n" + windows + stopping(0));
  EXPECT_EQ(db.reserve.size(), 2u);
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 2);
}

}  // namespace
}  // namespace orbiloge

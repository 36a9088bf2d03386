// The ledger on real files in a fresh folder, with raw SQLite connections
// standing for other processes and for files the ledger did not write.
#include "platform/ledger.h"

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/env.h"

namespace orbiloge {
namespace {

namespace fs = std::filesystem;

constexpr char kStamp[] = "20240510-163012";

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string contentOf(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(pathOf(path), std::ios::binary) << content;
}

// A connection of its own to the file at `path`, as another process has;
// `sql` run on it first.
class OtherConnection {
 public:
  OtherConnection(const std::string& path, const std::string& sql) {
    sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    run(sql);
  }
  ~OtherConnection() { sqlite3_close_v2(handle_); }
  void run(const std::string& sql) {
    char* error = nullptr;
    const int code = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    EXPECT_EQ(code, SQLITE_OK) << sql << ": " << message;
  }

 private:
  sqlite3* handle_ = nullptr;
};

// Runs `sql` on the file at `path` (made when missing) and closes it.
void runSql(const std::string& path, const std::string& sql) { OtherConnection other(path, sql); }

LedgerOptions writer(int busyTimeoutMs = 5000) {
  LedgerOptions options;
  options.busyTimeoutMs = busyTimeoutMs;
  options.setAsideStamp = kStamp;
  return options;
}

LedgerOptions reader() {
  LedgerOptions options = writer();
  options.create = false;
  options.readOnly = true;
  return options;
}

LedgerGroup group(uint32_t order, uint32_t index, LedgerState state = LedgerState::kPresent) {
  LedgerGroup g;
  g.orderNumber = order;
  g.groupIndex = index;
  g.performance = "#05/" + std::to_string(10 + index) + "/2024 20:30:00#";
  g.showId = static_cast<int32_t>(100 + index);
  g.key = "Wix " + std::to_string(order) + "/" + std::to_string(index);
  g.seats = static_cast<int32_t>(index + 1);
  g.amount = 250000 * (index + 1);
  g.recordedAt = 1715358612 + order;
  g.state = state;
  return g;
}

std::vector<LedgerEntry> entriesOf(const std::vector<LedgerGroup>& groups) {
  std::vector<LedgerEntry> entries;
  for (const LedgerGroup& g : groups) entries.push_back(entryOf(g));
  return entries;
}

std::vector<LedgerState> statesOf(const std::vector<LedgerGroup>& groups) {
  std::vector<LedgerState> states;
  for (const LedgerGroup& g : groups) states.push_back(g.state);
  return states;
}

class LedgerTest : public ::testing::Test {
 protected:
  LedgerTest() {
    folder_ =
        fs::temp_directory_path() / ("orbiloge-registre-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  ~LedgerTest() override {
    std::error_code ignored;
    fs::permissions(folder_ / "ro", fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }

  // A path in the folder, as UTF-8; the name holds letters beyond ASCII.
  std::string path(const std::string& name = "Théâtre.db.orbiloge-registre") const {
    return utf8Of(folder_) + "/" + name;
  }

  // The names in the folder.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      found.insert(utf8Of(entry.path().filename()));
    return found;
  }

  // The ledger at `at`, which must open.
  std::unique_ptr<Ledger> open(const std::string& at, const LedgerOptions& options = writer()) {
    LedgerOpening opening = openLedger(at, options);
    EXPECT_NE(opening.ledger, nullptr) << at << ": " << opening.problem;
    EXPECT_EQ(opening.problem, "");
    EXPECT_EQ(opening.setAside, "");
    EXPECT_FALSE(opening.missing);
    return std::move(opening.ledger);
  }

  fs::path folder_;
};

TEST_F(LedgerTest, TheLedgerIsBesideTheDatabase) {
  EXPECT_EQ(ledgerPathOf("C:\\Billetterie\\Théâtre.mdb"),
            "C:\\Billetterie\\Théâtre.mdb.orbiloge-registre");
  EXPECT_EQ(ledgerPathOf("corvala.db"), "corvala.db.orbiloge-registre");
}

// The hash of a key is FNV-1a on its bytes: the same wherever it is made.
TEST_F(LedgerTest, AnEntryHoldsWhatAPassComparesAndTheHashOfTheKey) {
  EXPECT_EQ(ledgerKeyHash(""), 0xcbf29ce484222325u);
  EXPECT_EQ(ledgerKeyHash("a"), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(ledgerKeyHash("foobar"), 0x85944171f73967e8u);
  EXPECT_NE(ledgerKeyHash("5001 [a@b.fr]"), ledgerKeyHash("5001 [a@b.fr ]"));
  const LedgerGroup g = group(5001, 2, LedgerState::kLost);
  EXPECT_EQ(entryOf(g), (LedgerEntry{5001, 2, 102, LedgerState::kLost, 1715363613,
                                     ledgerKeyHash("Wix 5001/2")}));
}

// Every field comes back as stored, extremes included; groups come in order
// of order then group number, and a group stored again replaces its row.
TEST_F(LedgerTest, GroupsComeBackInOrderAndAGroupStoredAgainIsReplaced) {
  const std::unique_ptr<Ledger> ledger = open(path());
  ASSERT_NE(ledger, nullptr);
  EXPECT_TRUE(ledger->groups().empty());
  LedgerGroup extreme = group(4294967295u, 4294967295u, LedgerState::kToRewrite);
  extreme.showId = -2147483647 - 1;
  extreme.seats = 2147483647;
  extreme.amount = -9223372036854775807 - 1;
  extreme.recordedAt = 9223372036854775807;
  extreme.key = "Scène « Łódź » 42";
  extreme.performance = "";
  const std::vector<LedgerGroup> stored = {group(5002, 1), group(5001, 2, LedgerState::kRemoved),
                                           extreme, group(5001, 1), group(5001, 0)};
  ledger->store(stored);
  EXPECT_EQ(ledger->groups(), (std::vector<LedgerGroup>{group(5001, 0), group(5001, 1), stored[1],
                                                        group(5002, 1), extreme}));
  EXPECT_EQ(ledger->entries(), entriesOf(ledger->groups()));
  EXPECT_EQ(ledger->groupsOf(5001),
            (std::vector<LedgerGroup>{group(5001, 0), group(5001, 1), stored[1]}));
  EXPECT_EQ(ledger->groupsOf(4294967295u), std::vector<LedgerGroup>{extreme});
  EXPECT_TRUE(ledger->groupsOf(5003).empty());

  LedgerGroup moved = group(5001, 1, LedgerState::kRemoved);
  moved.showId = 7;
  moved.seats = 4;
  moved.key = "Wix 5001/1 déplacée";
  ledger->store({moved, group(5003, 1)});
  EXPECT_EQ(ledger->groupsOf(5001), (std::vector<LedgerGroup>{group(5001, 0), moved, stored[1]}));
  EXPECT_EQ(ledger->groups().size(), 6u);
  ledger->store(std::vector<LedgerGroup>{});
  EXPECT_EQ(ledger->groups().size(), 6u);
  EXPECT_EQ(ledger->entries(), entriesOf(ledger->groups()));
}

// What was said of an order, kept by order and topic, written with the
// groups in one transaction.
TEST_F(LedgerTest, NotesAreKeptByOrderAndTopicAndReplaced) {
  const std::unique_ptr<Ledger> ledger = open(path());
  ASSERT_NE(ledger, nullptr);
  EXPECT_TRUE(ledger->notes().empty());
  ledger->store({group(5001, 0)}, {{5002, "statut", "FULLY_REFUNDED"}, {5001, "statut", "PAID"}});
  ledger->store({}, {{5002, "statut", "CANCELED"}, {5002, "séance", "x"}});
  EXPECT_EQ(ledger->notes(),
            (std::vector<LedgerNote>{
                {5001, "statut", "PAID"}, {5002, "statut", "CANCELED"}, {5002, "séance", "x"}}));
  EXPECT_EQ(ledger->groups(), std::vector<LedgerGroup>{group(5001, 0)});
}

// A ledger of the first format, which had no notes: a reader finds none; a
// writer adds their table and keeps every group.
TEST_F(LedgerTest, ALedgerOfTheFirstFormatGetsTheNotesTable) {
  open(path())->store({group(5001, 0)});
  runSql(path(), "DROP TABLE notes; UPDATE about SET value = 1 WHERE name = 'format'");
  {
    const LedgerOpening reading = openLedger(path(), reader());
    ASSERT_NE(reading.ledger, nullptr) << reading.problem;
    EXPECT_TRUE(reading.ledger->notes().empty());
    EXPECT_EQ(reading.ledger->groups(), std::vector<LedgerGroup>{group(5001, 0)});
  }
  const std::unique_ptr<Ledger> ledger = open(path());
  ASSERT_NE(ledger, nullptr);
  EXPECT_EQ(ledger->groups(), std::vector<LedgerGroup>{group(5001, 0)});
  ledger->store({}, {{5001, "statut", "CANCELED"}});
  EXPECT_EQ(ledger->notes(), (std::vector<LedgerNote>{{5001, "statut", "CANCELED"}}));
}

// The journal: each pass with its windows, since when the shop and the
// database have been failing, the rows written, the problems and the staff
// lines; what is older than the journal keeps is let go.
TEST_F(LedgerTest, TheJournalKeepsThePassesTheirFailuresAndWhatWaitsForStaff) {
  const std::unique_ptr<Ledger> ledger = open(path());
  ASSERT_NE(ledger, nullptr);
  const int64_t day = 86400;
  const int64_t t0 = 1715358600;
  LedgerPass first{t0, t0 + 5, 300000, {{"w1", true, 3, 1, ""}}, "", ""};
  LedgerPass second{t0 + 300,
                    t0 + 305,
                    300000,
                    {{"w1", false, 0, 0, "ERROR: boutique injoignable"}, {"w2", true, 1, 0, ""}},
                    "ERROR: boutique injoignable",
                    ""};
  LedgerPass third{
      t0 + 600, t0 + 605, 300000, {}, "ERROR: toujours injoignable", "SYSTEM ERROR[disque plein]"};
  ledger->recordPass(first);
  ledger->recordPass(second);
  ledger->recordPass(third);
  LedgerChanges changes;
  changes.written = {{t0 + 1, 5001, 0, "#10/12/2025 20:30:00#", 17, 2, 600000}};
  changes.problems = {{5004, "ERROR: x", t0, t0 + 600, 3, 20240510}};
  changes.notes = {{5003, "statut", "FULLY_REFUNDED", "remboursée", "#10/12/2025 20:30:00#", t0},
                   {5005, "statut", "PAID"}};
  changes.summaryDay = 20240510;
  ledger->store(changes);

  LedgerJournal journal = ledger->journal(t0 + 1);
  EXPECT_EQ(journal.passes.size(), 2u);  // from the second on
  third.windows.clear();
  EXPECT_EQ(journal.lastPass, third);
  EXPECT_EQ(journal.shop, (LedgerFailing{t0 + 300, "ERROR: toujours injoignable"}));
  EXPECT_EQ(journal.database, (LedgerFailing{t0 + 600, "SYSTEM ERROR[disque plein]"}));
  EXPECT_EQ(journal.written, changes.written);
  EXPECT_EQ(journal.problems, changes.problems);
  EXPECT_EQ(
      journal.staffItems,
      (std::vector<LedgerStaffItem>{{5003, "statut", "remboursée", "#10/12/2025 20:30:00#", t0}}));
  EXPECT_EQ(journal.summaryDay, 20240510);
  EXPECT_EQ(ledger->lastPass().waitMs, 300000);

  // A pass that fails no more ends the failing; the last pass's windows
  // replace the earlier ones; a note that leaves nothing ends its line.
  LedgerPass later{t0 + 10 * day, t0 + 10 * day + 5, 300000, {{"w9", true, 0, 0, ""}}, "", ""};
  ledger->recordPass(later);
  ledger->store({}, {{5003, "statut", "PAID"}});
  journal = ledger->journal(0);
  EXPECT_EQ(journal.lastPass, later);
  EXPECT_EQ(journal.shop, LedgerFailing{});
  EXPECT_EQ(journal.database, LedgerFailing{});
  // Nine days on, the older passes, rows and problems are let go.
  EXPECT_EQ(journal.passes,
            std::vector<LedgerPass>{(LedgerPass{later.started, later.ended, 300000, {}, "", ""})});
  EXPECT_TRUE(journal.written.empty());
  EXPECT_TRUE(journal.problems.empty());
  EXPECT_TRUE(journal.staffItems.empty());
}

// A ledger of the second format, read only, has no journal but its last
// pass; a writer adds the journal's tables.
TEST_F(LedgerTest, ALedgerOfTheSecondFormatGetsTheJournal) {
  open(path())->recordPass({100, 105});
  runSql(path(),
         "DROP TABLE passes; DROP TABLE windows; DROP TABLE written; DROP TABLE problems; "
         "DROP TABLE staff_items; UPDATE about SET value = 2 WHERE name = 'format'");
  {
    const LedgerOpening reading = openLedger(path(), reader());
    ASSERT_NE(reading.ledger, nullptr) << reading.problem;
    const LedgerJournal journal = reading.ledger->journal(0);
    EXPECT_EQ(journal.lastPass, (LedgerPass{100, 105}));
    EXPECT_TRUE(journal.passes.empty());
  }
  const std::unique_ptr<Ledger> ledger = open(path());
  ASSERT_NE(ledger, nullptr);
  ledger->recordPass({200, 205, 0, {{"w", true, 1, 1, ""}}, "", ""});
  EXPECT_EQ(ledger->journal(0).passes.size(), 1u);
  EXPECT_EQ(ledger->journal(0).lastPass.windows.size(), 1u);
}

TEST_F(LedgerTest, IdentityPassAndGroupsAreKeptAcrossOpenings) {
  {
    const std::unique_ptr<Ledger> ledger = open(path());
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(ledger->databaseIdentity(), std::nullopt);
    EXPECT_EQ(ledger->lastPass(), LedgerPass{});
    ledger->setDatabaseIdentity("2049:131");
    ledger->setDatabaseIdentity("2049:1312");
    ledger->recordPass({1715358600, 1715358612});
    ledger->store({group(5001, 1), group(5001, 2, LedgerState::kRemoved)});
    EXPECT_EQ(ledger->databaseIdentity(), "2049:1312");
    EXPECT_EQ(ledger->lastPass(), (LedgerPass{1715358600, 1715358612}));
  }
  LedgerOptions existing = writer();
  existing.create = false;
  for (const LedgerOptions& options : {writer(), existing, reader()}) {
    const std::unique_ptr<Ledger> ledger = open(path(), options);
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(ledger->databaseIdentity(), "2049:1312");
    EXPECT_EQ(ledger->lastPass(), (LedgerPass{1715358600, 1715358612}));
    EXPECT_EQ(ledger->groups(),
              (std::vector<LedgerGroup>{group(5001, 1), group(5001, 2, LedgerState::kRemoved)}));
  }
}

TEST_F(LedgerTest, OnlyRemovedGroupsAreMarkedForRewrite) {
  using S = LedgerState;
  const struct {
    std::optional<uint32_t> order;
    int changed;
    std::vector<LedgerState> states;
  } cases[] = {
      {5001, 1, {S::kToRewrite, S::kPresent, S::kToRewrite, S::kRemoved, S::kPresent}},
      {std::nullopt, 2, {S::kToRewrite, S::kPresent, S::kToRewrite, S::kToRewrite, S::kPresent}},
      {5003, 0, {S::kRemoved, S::kPresent, S::kToRewrite, S::kRemoved, S::kPresent}},
      {9999, 0, {S::kRemoved, S::kPresent, S::kToRewrite, S::kRemoved, S::kPresent}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order ? std::to_string(*c.order) : "tout");
    const std::unique_ptr<Ledger> ledger = open(path(std::to_string(++number) + ".registre"));
    ASSERT_NE(ledger, nullptr);
    ledger->store({group(5001, 1, S::kRemoved), group(5001, 2), group(5001, 3, S::kToRewrite),
                   group(5002, 1, S::kRemoved), group(5003, 1)});
    EXPECT_EQ(ledger->markForRewrite(c.order), c.changed);
    EXPECT_EQ(statesOf(ledger->groups()), c.states);
    // Marked once: nothing more to mark.
    EXPECT_EQ(ledger->markForRewrite(c.order), 0);
  }
}

// A store that fails, at its start or at its commit, leaves the ledger as it
// was, and the ledger can be written again afterwards.
TEST_F(LedgerTest, AStoreIsAllOrNothing) {
  const struct {
    const char* name;
    const char* blocker;
  } cases[] = {
      // Another process writes: the write lock cannot be taken.
      {"writer", "BEGIN IMMEDIATE; INSERT INTO about (name, value) VALUES ('x', 1)"},
      // Another process reads: every row is written, the commit cannot end.
      {"reader", "BEGIN; SELECT count(*) FROM stored_groups"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = path(std::string(c.name) + ".registre");
    const std::unique_ptr<Ledger> ledger = open(at, writer(0));
    ASSERT_NE(ledger, nullptr);
    const std::vector<LedgerGroup> before = {group(5001, 1)};
    ledger->store(before);
    const std::vector<LedgerGroup> more = {group(5001, 1, LedgerState::kRemoved), group(5001, 2),
                                           group(5002, 1)};
    {
      OtherConnection other(at, c.blocker);
      try {
        ledger->store(more);
        ADD_FAILURE() << "stored past another process's lock";
      } catch (const LedgerError& error) {
        EXPECT_EQ(std::string(error.what()), "database is locked");
      }
      other.run("ROLLBACK");
    }
    EXPECT_EQ(ledger->groups(), before);
    ledger->store(more);
    EXPECT_EQ(ledger->groups(), more);
  }
}

// Every write waits for another process's write as long as the busy wait
// allows: at once with none, and through a short one with some.
TEST_F(LedgerTest, EveryWriteWaitsForAnotherWriter) {
  const std::unique_ptr<Ledger> impatient = open(path(), writer(0));
  const std::unique_ptr<Ledger> patient = open(path(), writer(10000));
  ASSERT_NE(impatient, nullptr);
  ASSERT_NE(patient, nullptr);
  patient->store({group(5001, 1, LedgerState::kRemoved)});
  using Write = void (*)(Ledger&);
  const Write writes[] = {
      [](Ledger& l) { l.store({group(5002, 1)}); },
      [](Ledger& l) { l.markForRewrite(std::nullopt); },
      [](Ledger& l) { l.markForRewrite(5001); },
      [](Ledger& l) { l.setDatabaseIdentity("2049:131"); },
      [](Ledger& l) { l.recordPass({1, 2}); },
  };
  for (const Write write : writes) {
    OtherConnection other(path(), "BEGIN IMMEDIATE");
    EXPECT_THROW(write(*impatient), LedgerError);
    std::thread release([&other] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      other.run("ROLLBACK");
    });
    EXPECT_NO_THROW(write(*patient));
    release.join();
  }
  EXPECT_EQ(patient->groups(),
            (std::vector<LedgerGroup>{group(5001, 1, LedgerState::kToRewrite), group(5002, 1)}));
  EXPECT_EQ(patient->databaseIdentity(), "2049:131");
  EXPECT_EQ(patient->lastPass(), (LedgerPass{1, 2}));
}

// The copy that imports and a command that leaves marks, each with its own
// connection, and a status report that only reads.
TEST_F(LedgerTest, EachConnectionSeesWhatTheOthersCommitted) {
  const std::unique_ptr<Ledger> importer = open(path());
  ASSERT_NE(importer, nullptr);
  LedgerOptions existing = writer();
  existing.create = false;
  const std::unique_ptr<Ledger> command = open(path(), existing);
  const std::unique_ptr<Ledger> report = open(path(), reader());
  ASSERT_NE(command, nullptr);
  ASSERT_NE(report, nullptr);
  importer->store({group(5001, 1, LedgerState::kRemoved), group(5002, 1, LedgerState::kRemoved)});
  EXPECT_EQ(command->groupsOf(5001),
            std::vector<LedgerGroup>{group(5001, 1, LedgerState::kRemoved)});
  EXPECT_EQ(command->markForRewrite(5001), 1);
  EXPECT_EQ(importer->groupsOf(5001),
            std::vector<LedgerGroup>{group(5001, 1, LedgerState::kToRewrite)});
  importer->recordPass({10, 20});
  importer->setDatabaseIdentity("2049:131");
  EXPECT_EQ(report->lastPass(), (LedgerPass{10, 20}));
  EXPECT_EQ(report->databaseIdentity(), "2049:131");
  EXPECT_EQ(statesOf(report->groups()),
            (std::vector<LedgerState>{LedgerState::kToRewrite, LedgerState::kRemoved}));
  EXPECT_THROW(report->markForRewrite(std::nullopt), LedgerError);
}

TEST_F(LedgerTest, AMissingFileIsMadeOnlyWhenAsked) {
  const struct {
    bool create;
    bool readOnly;
  } cases[] = {{false, false}, {true, true}, {false, true}};
  for (const auto& c : cases) {
    LedgerOptions options = writer();
    options.create = c.create;
    options.readOnly = c.readOnly;
    const LedgerOpening opening = openLedger(path(), options);
    EXPECT_EQ(opening.ledger, nullptr);
    EXPECT_TRUE(opening.missing);
    EXPECT_EQ(opening.problem, "");
    EXPECT_EQ(opening.setAside, "");
    EXPECT_TRUE(names().empty());
  }
  EXPECT_NE(open(path()), nullptr);
  EXPECT_EQ(names(), std::set<std::string>{"Théâtre.db.orbiloge-registre"});
}

// A dry run reads what is there and leaves the file as it was, byte for
// byte, with no journal beside it; an empty file reads as an empty ledger.
TEST_F(LedgerTest, AReaderNeverWrites) {
  {
    const std::unique_ptr<Ledger> ledger = open(path());
    ASSERT_NE(ledger, nullptr);
    ledger->store({group(5001, 1, LedgerState::kRemoved)});
  }
  const std::string before = contentOf(path());
  const fs::file_time_type changed = fs::last_write_time(pathOf(path()));
  const std::unique_ptr<Ledger> ledger = open(path(), reader());
  ASSERT_NE(ledger, nullptr);
  EXPECT_EQ(ledger->groups(), std::vector<LedgerGroup>{group(5001, 1, LedgerState::kRemoved)});
  EXPECT_THROW(ledger->store({group(5002, 1)}), LedgerError);
  EXPECT_THROW(ledger->markForRewrite(std::nullopt), LedgerError);
  EXPECT_THROW(ledger->setDatabaseIdentity("x"), LedgerError);
  EXPECT_THROW(ledger->recordPass({1, 2}), LedgerError);
  EXPECT_EQ(contentOf(path()), before);
  EXPECT_EQ(fs::last_write_time(pathOf(path())), changed);
  EXPECT_EQ(names(), std::set<std::string>{"Théâtre.db.orbiloge-registre"});

  writeFile(path("vide.registre"), "");
  const std::unique_ptr<Ledger> empty = open(path("vide.registre"), reader());
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->groups().empty());
  EXPECT_TRUE(empty->entries().empty());
  EXPECT_TRUE(empty->groupsOf(5001).empty());
  EXPECT_EQ(empty->databaseIdentity(), std::nullopt);
  EXPECT_EQ(empty->lastPass(), LedgerPass{});
  EXPECT_EQ(fs::file_size(pathOf(path("vide.registre"))), 0u);
}

// Each kind of file that is no ledger this program can read: a reader says
// why and leaves it; a writer renames it, with its journal, and starts a new
// ledger, which the next opening finds.
TEST_F(LedgerTest, AFileThatIsNoReadableLedgerIsSetAside) {
  const struct {
    const char* name;
    void (*make)(const std::string& at);
    const char* problem;
  } cases[] = {
      {"text", [](const std::string& at) { writeFile(at, "commande;places\n5001;2\n"); },
       kUnreadableLedger},
      {"other tables", [](const std::string& at) { runSql(at, "CREATE TABLE reserve (x)"); },
       kUnreadableLedger},
      {"no format",
       [](const std::string& at) {
         runSql(at, "CREATE TABLE about (name, value); CREATE TABLE stored_groups (x)");
       },
       kUnreadableLedger},
      {"other columns",
       [](const std::string& at) {
         runSql(at,
                "CREATE TABLE about (name, value); CREATE TABLE stored_groups (x);"
                "INSERT INTO about VALUES ('format', 1)");
       },
       kUnreadableLedger},
      {"damaged",
       [](const std::string& at) {
         openLedger(at, writer()).ledger->store({group(5001, 1)});
         std::string bytes = contentOf(at);
         // The header of the first page's tree, which lists the tables.
         bytes.replace(100, 8, 8, '\xff');
         writeFile(at, bytes);
       },
       kUnreadableLedger},
      {"later format",
       [](const std::string& at) {
         openLedger(at, writer()).ledger->store({group(5001, 1)});
         runSql(at, "UPDATE about SET value = 4 WHERE name = 'format'; CREATE TABLE later (x)");
       },
       kLaterLedgerFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = path(std::string(c.name) + ".registre");
    const std::string aside = at + ".illisible-" + kStamp;
    c.make(at);
    writeFile(at + "-journal", "");
    const std::string before = contentOf(at);

    const LedgerOpening refused = openLedger(at, reader());
    EXPECT_EQ(refused.ledger, nullptr);
    EXPECT_EQ(refused.problem, c.problem);
    EXPECT_EQ(refused.setAside, "");
    EXPECT_FALSE(refused.missing);
    EXPECT_EQ(contentOf(at), before);

    LedgerOpening opening = openLedger(at, writer());
    ASSERT_NE(opening.ledger, nullptr) << opening.problem;
    EXPECT_EQ(opening.setAside, aside);
    EXPECT_EQ(opening.problem, "");
    EXPECT_EQ(contentOf(aside), before);
    EXPECT_TRUE(fs::exists(pathOf(aside + "-journal")));
    EXPECT_FALSE(fs::exists(pathOf(at + "-journal")));
    EXPECT_TRUE(opening.ledger->groups().empty());
    opening.ledger->store({group(5009, 1)});
    opening.ledger.reset();
    const std::unique_ptr<Ledger> again = open(at);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->groups(), std::vector<LedgerGroup>{group(5009, 1)});
  }
}

// A ledger another process keeps from being read for longer than the busy
// wait is unavailable for now, never taken for a file that holds none.
TEST_F(LedgerTest, ALedgerLockedByAnotherProcessIsNeverSetAside) {
  { open(path())->store({group(5001, 1)}); }
  const std::string before = contentOf(path());
  {
    OtherConnection other(path(), "BEGIN EXCLUSIVE");
    for (LedgerOptions options : {writer(), reader()}) {
      options.busyTimeoutMs = 0;
      const LedgerOpening opening = openLedger(path(), options);
      EXPECT_EQ(opening.ledger, nullptr);
      EXPECT_EQ(opening.problem, "database is locked");
      EXPECT_EQ(opening.setAside, "");
    }
    other.run("ROLLBACK");
  }
  EXPECT_EQ(contentOf(path()), before);
  EXPECT_EQ(names(), std::set<std::string>{"Théâtre.db.orbiloge-registre"});
}

// A file set aside never replaces one set aside before.
TEST_F(LedgerTest, AFileIsNeverSetAsideOverAnother) {
  writeFile(path(), "pas du SQLite");
  writeFile(path() + ".illisible-" + kStamp, "mis de côté avant");
  const LedgerOpening opening = openLedger(path(), writer());
  EXPECT_EQ(opening.ledger, nullptr);
  EXPECT_EQ(opening.setAside, "");
  EXPECT_EQ(opening.problem, "File exists");
  EXPECT_EQ(contentOf(path()), "pas du SQLite");
  EXPECT_EQ(contentOf(path() + ".illisible-" + kStamp), "mis de côté avant");
}

// Something else in the file's place is neither opened (a FIFO would block)
// nor renamed, nor followed (a link could make a file elsewhere).
TEST_F(LedgerTest, AnythingButARegularFileIsUnavailable) {
  fs::create_directory(pathOf(path("dossier.registre")));
  std::vector<std::string> places = {path("dossier.registre")};
#ifndef _WIN32
  ASSERT_EQ(mkfifo(path("fifo.registre").c_str(), 0666), 0);
  fs::create_symlink(pathOf(path("cible.registre")), pathOf(path("lien.registre")));
  places.push_back(path("fifo.registre"));
  places.push_back(path("lien.registre"));
#endif
  const std::set<std::string> before = names();
  for (const std::string& at : places) {
    for (const LedgerOptions& options : {writer(), reader()}) {
      const LedgerOpening opening = openLedger(at, options);
      EXPECT_EQ(opening.ledger, nullptr) << at;
      EXPECT_EQ(opening.problem, kNotRegularFile) << at;
      EXPECT_EQ(opening.setAside, "") << at;
      EXPECT_FALSE(opening.missing) << at;
    }
  }
  EXPECT_EQ(names(), before);
}

TEST_F(LedgerTest, AFileThatCannotBeMadeIsUnavailableWithTheReason) {
  const LedgerOpening opening = openLedger(path("absent/x.registre"), writer());
  EXPECT_EQ(opening.ledger, nullptr);
  EXPECT_FALSE(opening.missing);
#ifdef _WIN32
  EXPECT_NE(opening.problem, "");
#else
  EXPECT_EQ(opening.problem, "No such file or directory");
#endif
  EXPECT_TRUE(names().empty());
}

// Permissions do not hold for every user (root, Windows' folders): skipped
// where a file can be made in a read-only folder.
TEST_F(LedgerTest, AReadOnlyFolderOrFileIsUnavailableWithTheReason) {
  const fs::path folder = folder_ / "ro";
  fs::create_directory(folder);
  const std::string existing = utf8Of(folder / "x.registre");
  { EXPECT_NE(open(existing), nullptr); }
  fs::permissions(pathOf(existing), fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  if (std::ofstream(folder / "probe").is_open()) GTEST_SKIP() << "permissions do not apply";

  const LedgerOpening created = openLedger(utf8Of(folder / "y.registre"), writer());
  EXPECT_EQ(created.ledger, nullptr);
  EXPECT_EQ(created.problem, "Permission denied");
  const LedgerOpening written = openLedger(existing, writer());
  EXPECT_EQ(written.ledger, nullptr);
  EXPECT_EQ(written.problem, "attempt to write a readonly database");
  EXPECT_NE(open(existing, reader()), nullptr);
}

// A stored value this program cannot have written fails the read.
TEST_F(LedgerTest, ADamagedRowFailsTheRead) {
  const std::unique_ptr<Ledger> ledger = open(path());
  ASSERT_NE(ledger, nullptr);
  ledger->store({group(5001, 1), group(5002, 1)});
  runSql(path(), "UPDATE stored_groups SET state = 7 WHERE order_number = 5002");
  EXPECT_EQ(ledger->groupsOf(5001), std::vector<LedgerGroup>{group(5001, 1)});
  try {
    ledger->groups();
    ADD_FAILURE() << "read a state that does not exist";
  } catch (const LedgerError& error) {
    EXPECT_EQ(std::string(error.what()), "ledger column state holds '7'");
  }
  try {
    ledger->entries();
    ADD_FAILURE() << "read a state that does not exist as an entry";
  } catch (const LedgerError& error) {
    EXPECT_EQ(std::string(error.what()), "ledger column state holds '7'");
  }
}

}  // namespace
}  // namespace orbiloge

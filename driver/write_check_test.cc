/*
 * Tests checkWrite against a fake box office database. Each test arranges a fixed clock, settings
 * with a password, a target of two coming shows and a fake holding one stored reserve row. It then
 * runs checkWrite through an opener that hands out a handle on that fake and records the options
 * of each opening. Finally it reads what was printed, the calls the fake recorded and the rows it
 * rolled back. The table test calls arrange again before each case, so no case inherits another's
 * changes.
 */
#include "driver/write_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "platform/fake_box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

// A missing column records a failure and gives a default value, so the test goes on; text and
// number then std::get the alternative they expect, which throws when the value holds another.
FieldValue valueOf(const FakeRow& row, const std::string& column) {
  for (const auto& [name, value] : row) {
    if (name == column) return value;
  }
  ADD_FAILURE() << "no column " << column;
  return {};
}
std::string text(const FakeRow& row, const std::string& column) {
  return std::get<std::string>(valueOf(row, column));
}
int32_t number(const FakeRow& row, const std::string& column) {
  return std::get<int32_t>(valueOf(row, column));
}

class WriteCheckTest : public ::testing::Test {
 public:
  void SetUp() override { arrange(); }

  // A database with one stored row and a coming show; the first coming show
  // has seconds in its time, so the show query finds it not and the test
  // books the next one.
  void arrange() {
    // The clock has seconds, so the date column matches now_ only if the engine keeps them.
    env_.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0, 5);
    env_.fake.out.clear();
    now_ = localNow();
    settings_ = Settings{};
    // The refused-row case puts this password into the engine's message, so each case can check
    // that it never appears in the output.
    settings_.dbPassword = "271828";
    OleDate withSeconds, evening;
    ASSERT_TRUE(fieldsToValue(calendarFields(2024, 11, 13, 20, 30, 15), &withSeconds.value));
    ASSERT_TRUE(fieldsToValue(calendarFields(2024, 11, 14, 20, 30, 0), &evening.value));
    target_ = WriteTarget{};
    target_->database.argument = target_->database.file = "/data/corvala.db";
    // Shows 3 and 7: only show 7 has a live row in the fake, so the test row must carry showid 7,
    // as checked below.
    target_->comingShows = {{3, withSeconds, {}}, {7, evening, {}}};
    db_ = FakeBoxOfficeDb{};
    // One live row at this literal; the twin case adds a second, which makes the live count 2 and
    // leaves no bookable show.
    db_.addShows("#11/14/2024 20:30:00#", {{{"showid", int32_t{7}}, {"deleted", YesNo{false}}}});
    // The one row stored before; every case must end with reserve still holding it alone.
    db_.reserve = {{{"extranalcreated", std::string("1042 [jean@exemple.fr]")}}};
    opens_.clear();
  }

  // The number of points to fix the write test found.
  int check() {
    Verdicts verdicts;
    // The handle works on db_, so the calls, rows and rollbacks it records are read afterwards
    // through db_.
    checkWrite(
        verdicts, target_, settings_,
        [this](const DatabaseArgument& database,
               const DbOpenOptions& options) -> std::unique_ptr<BoxOfficeDb> {
          EXPECT_EQ(database.file, "/data/corvala.db");
          opens_.push_back(options);
          return std::make_unique<FakeDbHandle>(db_);
        },
        now_);
    return verdicts.failures;
  }

  bool printed(const std::string& line) const {
    return env_.fake.out.find(line) != std::string::npos;
  }

  // Where `call` stands among the calls made, or -1.
  long at(const std::string& call) const {
    const auto it = std::find(db_.calls.begin(), db_.calls.end(), call);
    return it == db_.calls.end() ? -1 : it - db_.calls.begin();
  }

  ScopedFakeEnv env_;
  OleDate now_;
  Settings settings_;
  std::optional<WriteTarget> target_;
  FakeBoxOfficeDb db_;
  std::vector<DbOpenOptions> opens_;
};

TEST_F(WriteCheckTest, WritesTheImportsRowInATransactionAndLeavesNothing) {
  EXPECT_EQ(check(), 0);
  EXPECT_TRUE(
      printed("<10>INFO: essai d'écriture dans reserve : relu à l'identique, puis annulé\n"))
      << env_.fake.out;
  ASSERT_EQ(opens_.size(), 1u);
  EXPECT_FALSE(opens_[0].readOnly);
  EXPECT_EQ(opens_[0].password, "271828");
  // begin before addNew and update before rollback: the row is written inside the transaction and
  // undone after it.
  EXPECT_LT(at("begin"), at("addNew"));
  EXPECT_LT(at("update"), at("rollback"));
  EXPECT_EQ(db_.reserve.size(), 1u);
  ASSERT_EQ(db_.rolledBack.size(), 1u);
  const FakeRow& row = db_.rolledBack[0];
  EXPECT_EQ(text(row, "extranalcreated"), "0 [essai.orbiloge@exemple.fr]");
  EXPECT_EQ(number(row, "showid"), 7);
  EXPECT_EQ(text(row, "lastname"), "Hélène Essai-Orbiloge Müller");
  EXPECT_EQ(text(row, "firstname"), "WIX(0) 06 00 00 00 00");
  EXPECT_EQ(std::get<OleDate>(valueOf(row, "date")).value, now_.value);
  EXPECT_EQ(number(row, "numberprice1"), 2);
  EXPECT_EQ(number(row, "numberprice2"), 0);
  EXPECT_EQ(number(row, "nprinted"), 2);
  // 50.75 in the Currency's units of 1/10000: 50.75 × 10000 = 507500, exact because the test
  // amount is a binary fraction.
  EXPECT_EQ(std::get<Currency>(valueOf(row, "payed")), Currency{507500});
  EXPECT_EQ(text(row, "printedlist"), "1;1");
  EXPECT_EQ(text(row, "prepaydlist"), "0;0");
  EXPECT_EQ(row.size(), 30u - 2u);  // every column of the reserve query but id and location
}

TEST_F(WriteCheckTest, AKeyColumnTooShortForTheEmailTakesItShortenedAsTheImportDoes) {
  db_.reserveLimits.declared = true;
  // With 20 characters the key becomes "0 [essai.orbiloge@e]": the e-mail is cut to 16 characters
  // and the brackets kept, and the check still reads back identically.
  db_.reserveLimits.textCharacters = {{"extranalcreated", 20}};
  EXPECT_EQ(check(), 0);
  EXPECT_TRUE(printed("INFO: essai d'écriture dans reserve : relu à l'identique, puis annulé\n"))
      << env_.fake.out;
  ASSERT_EQ(db_.rolledBack.size(), 1u);
  EXPECT_EQ(text(db_.rolledBack[0], "extranalcreated"), "0 [essai.orbiloge@e]");
}

TEST_F(WriteCheckTest, EachOutcomeHasItsVerdictAndNothingStays) {
  struct Case {
    const char* name;
    std::function<void(WriteCheckTest&)> arrange;
    int failures;
    const char* line;
    bool written;
  };
  // In "refused read back", the second opening of the reserve query fails; the first is the one
  // that stores the row, the second is the read-back, so the row was written before the error.
  const Case cases[] = {
      {"refused row", [](WriteCheckTest& t) { t.db_.failAt("update", 1, "refused by 271828"); }, 1,
       "<12>ERROR: essai d'écriture refusé : refused by ****\n", true},
      {"refused read back",
       [](WriteCheckTest& t) { t.db_.failAt("open " + std::string(schema::kReserveQuery), 2); }, 1,
       "<12>ERROR: essai d'écriture refusé : engine failure\n", true},
      {"failed rollback", [](WriteCheckTest& t) { t.db_.failAt("rollback"); }, 1,
       "<12>ERROR: essai d'écriture : annulation impossible : engine failure\n", true},
      {"no transactions",
       [](WriteCheckTest& t) { t.db_.failAt("begin", 1, "transactions not supported"); }, 0,
       "<14>WARNING: essai d'écriture non fait : transactions not supported\n", false},
      {"dry run", [](WriteCheckTest& t) { t.settings_.dryRun = true; }, 0,
       "<14>WARNING: essai d'écriture non fait : ORBILOGE_DRY_RUN est à 1, rien n'est écrit\n",
       false},
      {"no coming show", [](WriteCheckTest& t) { t.target_->comingShows.pop_back(); }, 0,
       "<14>WARNING: essai d'écriture non fait : aucun spectacle dans les 60 prochains jours que "
       "la requête des spectacles trouve seul à sa date\n",
       false},
      // The import takes no show that has a live twin at its date and time:
      // neither does the test.
      {"coming show with a twin",
       [](WriteCheckTest& t) {
         t.db_.addShows("#11/14/2024 20:30:00#",
                        {{{"showid", int32_t{8}}, {"deleted", YesNo{false}}}});
       },
       0,
       "<14>WARNING: essai d'écriture non fait : aucun spectacle dans les 60 prochains jours que "
       "la requête des spectacles trouve seul à sa date\n",
       false},
      {"shows unread", [](WriteCheckTest& t) { t.target_.reset(); }, 0,
       "<14>WARNING: essai d'écriture non fait : les spectacles à venir n'ont pas pu être lus\n",
       false},
      {"names too long",
       [](WriteCheckTest& t) {
         t.db_.reserveLimits.declared = true;
         // A 10-character lastname cannot hold "Hélène Essai-Orbiloge Müller", so reserveRow gives
         // nothing and the check fails before any addNew.
         t.db_.reserveLimits.textCharacters = {{"lastname", 10}};
       },
       1,
       "<12>ERROR: essai d'écriture refusé : la ligne d'essai ne tient pas dans les colonnes de "
       "reserve\n",
       false},
  };
  for (const Case& c : cases) {
    // Resets the whole fixture, so each case starts from the same world and changes one thing.
    arrange();
    c.arrange(*this);
    EXPECT_EQ(check(), c.failures) << c.name;
    EXPECT_TRUE(printed(c.line)) << c.name << "\n" << env_.fake.out;
    EXPECT_FALSE(printed("relu à l'identique")) << c.name;
    EXPECT_EQ(db_.count("addNew") > 0, c.written) << c.name;
    // Even with a refused or failed rollback, reserve holds only the row stored before the check.
    EXPECT_EQ(db_.reserve.size(), 1u) << c.name;
    // The password must be masked ("****") in every message, including engine text passed on.
    EXPECT_FALSE(printed("271828")) << c.name;
  }
}

}  // namespace
}  // namespace orbiloge

#include "import/presence.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake_box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

FakeRow keyRow(FieldValue key, FieldValue show) {
  return {{"extranalcreated", std::move(key)}, {"showid", std::move(show)}};
}

TEST(ReadStoredRowsTest, ARowReadInPartNeitherStopsTheReadNorMatchesAnotherOrder) {
  struct Case {
    FieldValue key, show;
    // The row the index keeps, when it keeps one.
    std::optional<StoredRow> kept;
    RowFault fault;
  };
  const std::vector<Case> cases = {
      {std::string("7 [a]"), int32_t{40}, StoredRow{7, 0, true, 40}, RowFault::kNone},
      {std::string("8 [a]"), FieldValue{}, StoredRow{8, 0, false, 0}, RowFault::kNone},
      // A show that is no 32-bit integer: the key still holds its group.
      {std::string("9#2 [a]"), std::string("abc"), StoredRow{9, 2, false, 0},
       RowFault::kUnreadableShow},
      {std::string("10 [a]"), std::string(""), StoredRow{10, 0, false, 0},
       RowFault::kUnreadableShow},
      // Numbers out of range: no order's key, whatever the show.
      {std::string("4294967297 [a]"), int32_t{40}, std::nullopt, RowFault::kOrderOutOfRange},
      {std::string("-1 [a]"), int32_t{40}, std::nullopt, RowFault::kOrderOutOfRange},
      {std::string("5#4294967296 [a]"), int32_t{40}, std::nullopt, RowFault::kGroupOutOfRange},
      {std::string("5#-2 [a]"), FieldValue{}, std::nullopt, RowFault::kGroupOutOfRange},
      // Several faults: the show's first.
      {std::string("4294967297#-1 [a]"), std::string("abc"), std::nullopt,
       RowFault::kUnreadableShow},
      {std::string("4294967297#-1 [a]"), int32_t{40}, std::nullopt, RowFault::kOrderOutOfRange},
      // Without a key, a row is not read at all.
      {FieldValue{}, std::string("abc"), std::nullopt, RowFault::kNone},
  };
  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  std::vector<StoredRow> kept;
  std::vector<PartlyReadRow> named;
  for (const Case& c : cases) {
    db.reserve.push_back(keyRow(c.key, c.show));
    if (c.kept) kept.push_back(*c.kept);
    if (c.fault != RowFault::kNone) named.push_back({std::get<std::string>(c.key), c.fault});
  }
  std::vector<PartlyReadRow> partlyRead;
  const StoredRowIndex index = readStoredRows(db, &partlyRead);
  EXPECT_EQ(index.allRows(), kept);
  EXPECT_EQ(partlyRead, named);
  EXPECT_EQ(db.openRecordsets, 0);
  // The index is the same when nobody asks for the rows read in part.
  EXPECT_EQ(readStoredRows(db).allRows(), kept);
  EXPECT_EQ(scoped.fake.out, "");
}

TEST(ReadStoredRowsTest, AKeyOutOfRangeNeverStandsForAnOrdersGroup) {
  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  db.reserve = {keyRow(std::string("4294967297 [x]"), int32_t{40}),
                keyRow(std::string("5#4294967296 [x]"), int32_t{40}),
                keyRow(std::string("6 [x]"), std::string("abc"))};
  struct Case {
    uint32_t order, group;
    int32_t show;
    bool present;
  };
  const std::vector<Case> cases = {
      {1, 0, 40, false},                    // a wrapping read took the first key for order 1's
      {5, 0, 40, false},                    // and the second for order 5's first group
      {5, 1, 40, false}, {6, 0, 41, true},  // a row without a readable show holds its own group
      {6, 1, 0, false},                     // and no later one
  };
  IndexedPresence presence;
  for (const Case& c : cases) {
    EXPECT_EQ(presence.isPresent(db, c.order, c.group, c.show), c.present)
        << c.order << "#" << c.group << " show " << c.show;
  }
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
}

TEST(IndexedPresenceTest, TheRowsReadInPartAreGivenOnceForItsRead) {
  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  db.reserve = {keyRow(std::string("6 [x]"), std::string("abc"))};
  IndexedPresence presence;
  EXPECT_TRUE(presence.takePartlyRead().empty());  // nothing read yet
  EXPECT_TRUE(presence.isPresent(db, 6, 0, 1));
  const std::vector<PartlyReadRow> expected = {{"6 [x]", RowFault::kUnreadableShow}};
  EXPECT_EQ(presence.takePartlyRead(), expected);
  EXPECT_TRUE(presence.takePartlyRead().empty());
  EXPECT_FALSE(presence.isPresent(db, 7, 0, 1));
  EXPECT_TRUE(presence.takePartlyRead().empty());  // the table is not read again
  // A failed read gives nothing, and the next question reads the table.
  IndexedPresence failing;
  db.failAt("get showid", 1, "Table 'reserve' is locked.");
  EXPECT_THROW(failing.isPresent(db, 6, 0, 1), DbError);
  EXPECT_TRUE(failing.takePartlyRead().empty());
  EXPECT_TRUE(failing.isPresent(db, 6, 0, 1));
  EXPECT_EQ(failing.takePartlyRead(), expected);
}

TEST(PartlyReadLineTest, NamesTheKeyAsStoredAndTheFault) {
  struct Case {
    PartlyReadRow row;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{"1042 [jean@exemple.fr]", RowFault::kUnreadableShow},
       "WARNING: une ligne de reserve est lue en partie (clé [1042 [jean@exemple.fr]]) : showid "
       "illisible\n"},
      {{"4294967297 [x]", RowFault::kOrderOutOfRange},
       "WARNING: une ligne de reserve est lue en partie (clé [4294967297 [x]]) : numéro de "
       "commande hors limites\n"},
      {{"5#4294967296 [é]", RowFault::kGroupOutOfRange},
       "WARNING: une ligne de reserve est lue en partie (clé [5#4294967296 [é]]) : numéro de "
       "groupe hors limites\n"},
      {{"", RowFault::kUnreadableShow},
       "WARNING: une ligne de reserve est lue en partie (clé []) : showid illisible\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(partlyReadLine(c.row), c.line) << c.row.key;
}

}  // namespace
}  // namespace orbiloge

/*
 * Checks the reserve writer and the helpers around it against a fake box-office database and a
 * fake environment that captures printed output and the clock. Table tests pin how keys are
 * written and read back, how amounts become ten-thousandths and text, and how seat lists are
 * built. Fixture tests drive ReservationWriter::append and the IndexedPresence check together on
 * the fake's reserve rows, then inspect the rows stored, the calls logged, the counters and the
 * captured output, so that column order, the number of table reads and open recordsets are all
 * pinned.
 */
#include "import/reservation_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/reserve_fit.h"
#include "platform/fake_box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

TEST(ExternalCreationKeyTest, GroupZeroHasNoHash) {
  // Group 0 is written without "#index", every other group with it; the e-mail sits in brackets
  // even when empty.
  EXPECT_EQ(externalCreationKey(1042, 0, "a@b.fr"), "1042 [a@b.fr]");
  EXPECT_EQ(externalCreationKey(1042, 1, "a@b.fr"), "1042#1 [a@b.fr]");
  // The largest order number is written in full, without wrapping or sign.
  EXPECT_EQ(externalCreationKey(4294967295u, 12, ""), "4294967295#12 []");
}

// Each key reads as an order, a group and a fault; a faulted key reads as order 0 and group 0.
TEST(ReadStoredKeyTest, Table) {
  constexpr RowFault kOrder = RowFault::kOrderOutOfRange;
  constexpr RowFault kGroup = RowFault::kGroupOutOfRange;
  struct Case {
    std::string key;
    uint32_t order, group;
    RowFault fault = RowFault::kNone;
  };
  // Leading blanks and a plus sign are skipped, leading zeros ignored and "-0" reads as zero,
  // while a sign followed by a blank is no number and reads as 0. Orders take the whole 32-bit
  // unsigned range, groups only up to 2147483647; other negatives are out of range. A "#" counts
  // only before the first " [", even after a blank as in "1042 #7"; "1042#" and "1042#abc" give
  // group 0.
  const std::vector<Case> cases = {
      {"1042 [a@b.fr]", 1042, 0},
      {"1042#1 [a@b.fr]", 1042, 1},
      {"1042#2 [a@b.fr]", 1042, 2},
      {"  1042 [x]", 1042, 0},
      {"\t+1042#3 [x]", 1042, 3},
      {"4294967295#1 [x]", 4294967295u, 1},
      {"5#2147483647 [x]", 5, 2147483647u},
      {"00000000000000000000042#007 [x]", 42, 7},
      {"-0#-0 [x]", 0, 0},
      {"- 5#- 3 [x]", 0, 0},
      // A number beyond its range is no order's number, where a wrapping
      // read took the first two for order 1 and the third for order 5's
      // first group.
      {"4294967297 [x]", 0, 0, kOrder},
      {"-4294967295 [x]", 0, 0, kOrder},
      {"5#4294967296 [x]", 0, 0, kGroup},
      {"4294967296 [x]", 0, 0, kOrder},
      {"99999999999999999999999 [x]", 0, 0, kOrder},
      {"-5 [x]", 0, 0, kOrder},
      {"5#2147483648 [x]", 0, 0, kGroup},
      {"1042#-1 [x]", 0, 0, kGroup},
      {"voir #-3", 0, 0, kGroup},
      {"-5#-1 [x]", 0, 0, kOrder},  // the order's fault first
      {"1042 [x#-1]", 1042, 0},     // the e-mail never names a group
      {"", 0, 0},
      {"Réservation téléphone", 0, 0},
      {"voir #12", 0, 12},
      {"1042#", 1042, 0},
      {"1042#abc", 1042, 0},
      {"1042 #7", 1042, 7},
      {"1042# 4 [x]", 1042, 4},
      // The e-mail never names the group.
      {"1042 [jean#1@exemple.fr]", 1042, 0},
      {"1042#2 [jean#1@exemple.fr]", 1042, 2},
      {"1042 [#5]", 1042, 0},
  };
  for (const Case& c : cases) {
    const StoredKey stored = readStoredKey(c.key);
    EXPECT_EQ(stored.orderNumber, c.order) << c.key;
    EXPECT_EQ(stored.groupIndex, c.group) << c.key;
    EXPECT_EQ(stored.fault, c.fault) << c.key;
  }
}

// The reading of earlier versions: the number after the first "#" anywhere.
StoredKey readAnywhere(std::string_view key) {
  StoredKey stored{static_cast<uint32_t>(leadingInt(key)), 0};
  // The first "#" anywhere is taken, e-mail included, which is why the comparison below skips keys
  // with a "#" inside the brackets.
  const size_t hash = key.find('#');
  if (hash != std::string_view::npos) {
    stored.groupIndex = static_cast<uint32_t>(leadingInt(key.substr(hash + 1)));
  }
  return stored;
}

// Where the numbers are within their ranges; beyond them, the earlier
// reading wrapped them into another order's.
TEST(ReadStoredKeyTest, SameAsEarlierReadingWithoutHashInTheMail) {
  // For a faulted key only the fault is compared, since readAnywhere wraps the number there.
  const std::vector<std::pair<std::string, RowFault>> keys = {
      {"1042 [a@b.fr]", RowFault::kNone},
      {"1042#1 [a@b.fr]", RowFault::kNone},
      {" 7#3 [x [y]", RowFault::kNone},
      {"12#4", RowFault::kNone},
      {"#9 [a]", RowFault::kNone},
      {"x#2", RowFault::kNone},
      {"", RowFault::kNone},
      {"99999999999#1 [z]", RowFault::kOrderOutOfRange},
      {"1042#1#2 [a]", RowFault::kNone},
      {"1042 [a] #3", RowFault::kNone},
      {"1042[a#1]", RowFault::kNone},
      {"-3#-4 [q]", RowFault::kOrderOutOfRange},
      {"1042#  8 [m]", RowFault::kNone},
  };
  for (const auto& [key, fault] : keys) {
    const size_t bracket = key.find(" [");
    // Keys whose "#" falls at or after the first " [", such as "1042 [a] #3", are skipped because
    // the two readings differ there; a key without " [", such as "1042[a#1]", still takes the hash
    // in both.
    if (bracket != std::string::npos && key.find('#', bracket) != std::string::npos) continue;
    const StoredKey mended = readStoredKey(key);
    EXPECT_EQ(mended.fault, fault) << key;
    if (fault != RowFault::kNone) continue;
    const StoredKey earlier = readAnywhere(key);
    EXPECT_EQ(mended.orderNumber, earlier.orderNumber) << key;
    EXPECT_EQ(mended.groupIndex, earlier.groupIndex) << key;
  }
}

TEST(ReadStoredKeyTest, WrittenKeysReadBack) {
  // Each written key must read back to its own order and group, at both ends of the range, with
  // e-mails holding "#" or " [#", which the reader ignores after the first " [".
  for (uint32_t order : {0u, 1u, 1042u, 2147483648u, 4294967295u}) {
    for (uint32_t group : {0u, 1u, 9u, 10u}) {
      for (const char* mail : {"", "a@b.fr", "x#3@y.fr", "odd [#7] mail"}) {
        const StoredKey stored = readStoredKey(externalCreationKey(order, group, mail));
        EXPECT_EQ(stored.orderNumber, order);
        EXPECT_EQ(stored.groupIndex, group) << order << " " << group << " " << mail;
      }
    }
  }
}

TEST(CurrencyOfTest, Table) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double amount;
    int64_t tenThousandths;
  };
  // Worked: 25.5 gives 25 × 10000 + 5000 = 255000; -2.5 floors to -3 and adds 5000, giving -25000;
  // 1e20 and infinity clamp to 922337203685476 whole units, 9223372036854760000.
  const std::vector<Case> cases = {
      {0.0, 0},
      {60.0, 600000},
      {33.0, 330000},
      {25.5, 255000},
      {1.23456, 12345},  // truncated, not rounded
      {0.99999999, 9999},
      {-2.5, -25000},                  // floor then a positive fraction
      {2147483648.0, 21474836480000},  // beyond 32-bit whole units
      {1e20, 9223372036854760000},     // clamped to the currency range
      {-1e20, -9223372036854760000},
      {kInf, 9223372036854760000},
      {kNaN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(currencyOf(c.amount).tenThousandths, c.tenThousandths) << c.amount;
  }
}

TEST(SeatListTest, OneDigitPerSeat) {
  // One digit per seat, separated by semicolons, so 600 seats make 600 digits and 599 separators,
  // 1199 characters; a count of zero or below gives an empty list.
  EXPECT_EQ(seatList(3, '1'), "1;1;1");
  EXPECT_EQ(seatList(1, '0'), "0");
  EXPECT_EQ(seatList(0, '1'), "");
  EXPECT_EQ(seatList(-4, '1'), "");
  const std::string big = seatList(600, '0');  // beyond 512 seats: still whole
  EXPECT_EQ(big.size(), 1199u);
  EXPECT_EQ(big.find("0;0"), 0u);
  EXPECT_EQ(big.back(), '0');
}

// Shares its name with the writer's reserveRow; the one-argument calls below mean this one.
FakeRow reserveRow(FieldValue key) {
  return {{"extranalcreated", key}, {"id", int32_t{1}}, {"showid", int32_t{3}}};
}

// Renders a value so that whole rows compare as texts.
std::string show(const FieldValue& value) {
  // Each alternative gets its own prefix, so the integer 0 and the text "0" never compare equal;
  // dates keep six decimals.
  if (std::holds_alternative<std::monostate>(value)) return "null";
  if (const int32_t* v = std::get_if<int32_t>(&value)) return "i" + std::to_string(*v);
  if (const std::string* v = std::get_if<std::string>(&value)) return "s'" + *v + "'";
  if (const OleDate* v = std::get_if<OleDate>(&value)) return format("d%.6f", v->value);
  if (const Currency* v = std::get_if<Currency>(&value)) {
    return "c" + std::to_string(v->tenThousandths);
  }
  // Whatever is not matched above is read as YesNo.
  return std::get<YesNo>(value).value ? "yes" : "no";
}

std::vector<std::string> rowText(const FakeRow& row) {
  std::vector<std::string> out;
  // Each entry is "column=value" in the row's own order, so a misplaced column fails the
  // comparison.
  for (const auto& [column, value] : row) out.push_back(column + "=" + show(value));
  return out;
}

class ReservationWriterTest : public ::testing::Test {
 protected:
  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  IndexedPresence presence;
  ImportCounters counters;

  // The group matched to `show`; by default one that no stored row books.
  bool present(uint32_t order, uint32_t group, int32_t show = kOtherShow) {
    return presence.isPresent(db, order, group, show);
  }
  // No row in these tests books show 99, so by default the lower-index rule never applies and only
  // the group's own index can match.
  static constexpr int32_t kOtherShow = 99;
};

TEST_F(ReservationWriterTest, KeysAreReadOnceAndNullKeysNeverMatch) {
  // A null key, the same key twice, a group-2 key and a hand-written one.
  db.reserve = {reserveRow(FieldValue{}), reserveRow(std::string("1042 [a@b.fr]")),
                reserveRow(std::string("1042 [a@b.fr]")), reserveRow(std::string("77#2 [c@d]")),
                reserveRow(std::string("Réservé par téléphone"))};
  EXPECT_TRUE(present(1042, 0));
  EXPECT_FALSE(present(1042, 1));
  EXPECT_TRUE(present(77, 2));
  EXPECT_FALSE(present(77, 0));
  EXPECT_FALSE(present(0, 1));
  EXPECT_TRUE(present(0, 0));  // a hand-written key reads as order 0, group 0
  // Six checks open the key query only once: the first fills the index and the rest use it.
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
  // The reading leaves no recordset open and prints nothing.
  EXPECT_EQ(db.openRecordsets, 0);
  EXPECT_EQ(scoped.fake.out, "");
  // The index holds each row once.
  const StoredRowIndex stored = readStoredRows(db);
  // The null key is left out and the two identical rows count once, leaving 1042 group 0, 77 group
  // 2 and order 0 group 0.
  EXPECT_EQ(stored.size(), 3u);
}

TEST_F(ReservationWriterTest, ARowUnderALowerIndexOfTheSameShowHoldsTheGroup) {
  // Rows stored while the order's earlier performances were left out of the
  // numbering carry a lower index than the group's own.
  auto row = [](const char* key, FieldValue show) {
    return FakeRow{{"extranalcreated", std::string(key)}, {"showid", show}};
  };
  // Order 2001 has group 0 on show 40 and group 1 on show 41; 3001 only group 2 on show 50; 4001
  // group 0 with no show.
  db.reserve = {row("2001 [m@x.fr]", int32_t{40}), row("2001#1 [m@x.fr]", int32_t{41}),
                row("3001#2 [m@x.fr]", int32_t{50}), row("4001 [m@x.fr]", FieldValue{})};
  struct Case {
    uint32_t order, group;
    int32_t show;
    bool present;
  };
  // Traced: 2001#2 on show 40 is held by 2001's group-0 row on show 40, but on show 42 no lower
  // row matches; 3001#1 on show 50 is not held by 3001#2, a higher index.
  const std::vector<Case> cases = {
      {2001, 0, 77, true},                         // its own index, whatever the show
      {2001, 2, 40, true},                         // group 0's show under a lower index
      {2001, 2, 41, true},  {2001, 2, 42, false},  // another performance of the order
      {2001, 1, 40, true},  {3001, 1, 50, false},  // a higher index never stands for the group
      {3001, 3, 50, true},  {4001, 1, 0, false},  // a row without a show matches only its own index
      {2002, 1, 40, false},                       // another order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(present(c.order, c.group, c.show), c.present)
        << c.order << "#" << c.group << " show " << c.show;
  }

  // A row this run appended counts in the same way.
  ASSERT_FALSE(present(5001, 0, 60));
  // No openReserve here: append opens the dynaset itself.
  ReservationWriter writer{db, presence, counters};
  writer.append(5001, 0, OrderRecord{}, 60, GroupPricing{});
  // The appended 5001#0 on show 60 holds 5001#1 on that show through the index alone, so the key
  // query is still opened once.
  EXPECT_TRUE(present(5001, 1, 60));
  EXPECT_FALSE(present(5001, 1, 61));
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
}

TEST_F(ReservationWriterTest, MailHoldingHashStillMatchesItsOwnGroup) {
  db.reserve = {reserveRow(std::string("1042 [jean#1@exemple.fr]"))};
  EXPECT_TRUE(present(1042, 0));
  EXPECT_FALSE(present(1042, 1));
}

TEST_F(ReservationWriterTest, AppendWritesTheWholeRowInOrder) {
  // A fixed clock gives a known date column.
  scoped.fake.now = FakeEnv::civil(2024, 11, 15, 10, 20, 30);
  OrderRecord order;
  order.number = 1042;
  order.pickupFirstName = "Jean";
  order.pickupLastName = "Dupont";
  order.pickupPhone = "+33612345678";
  order.pickupEmail = "jean@exemple.fr";
  GroupPricing pricing;
  // Index 2 is tariff 3, hence numberprice3=i2.
  pricing.seats[2] = 2;
  pricing.totalSeats = 2;
  pricing.amount = 60.0;

  ASSERT_FALSE(present(1042, 0, 17));
  ReservationWriter writer{db, presence, counters};
  writer.openReserve();
  writer.append(1042, 0, order, 17, pricing);

  ASSERT_EQ(db.reserve.size(), 1u);
  // Derived from the same fake time and printed to six decimals, as show prints dates.
  const double expectedDate = 25569.0 + (FakeEnv::civil(2024, 11, 15, 10, 20, 30) / 86400.0);
  // payed is 60.0 × 10000 = 600000; the two lists hold one "1" per seat and prepaydlist one "0"
  // per seat.
  EXPECT_EQ(rowText(db.reserve[0]),
            (std::vector<std::string>{"showid=i17",
                                      "lastname=s'Jean Dupont'",
                                      "firstname=s'WIX(1042) +33612345678'",
                                      "date=" + format("d%.6f", expectedDate),
                                      "extranalcreated=s'1042 [jean@exemple.fr]'",
                                      "numberprice1=i0",
                                      "numberprice2=i0",
                                      "numberprice3=i2",
                                      "numberprice4=i0",
                                      "numberprice5=i0",
                                      "numberprice6=i0",
                                      "numberprice7=i0",
                                      "numberprice8=i0",
                                      "numberprice9=i0",
                                      "numberprice10=i0",
                                      "numberprice11=i0",
                                      "numberprice12=i0",
                                      "numberprice13=i0",
                                      "numberprice14=i0",
                                      "numberdisable=i0",
                                      "payed=c600000",
                                      "nprinted=i2",
                                      "printed=i-1",
                                      "dontmove=i0",
                                      "howdoyouknow=i0",
                                      "printedlist=s'1;1'",
                                      "paydlist=s'1;1'",
                                      "prepaydlist=s'0;0'"}));
  EXPECT_EQ(counters.created, 1u);
  EXPECT_EQ(counters.alreadyPresent, 0u);
  // Only the created line is printed: the group has seats, so no warning follows.
  EXPECT_EQ(scoped.fake.out, "<10>INFO:Commande Wix [1042] créée dans Corvala\n<15>");
  EXPECT_EQ(db.openRecordsets, 0);
  // The reserve dynaset opened before the append serves it.
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveQuery)), 1);
  // The last call on the fake closes the dynaset after the store.
  EXPECT_EQ(db.calls.back(), "rs.close");
  // The run's later groups see the new row without reading the table again.
  EXPECT_TRUE(present(1042, 0));
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
}

// The setup check sizes the row's text columns by the list of text columns;
// the row names its own: it sets each column of the list, in the list's
// order, with its text, and no other text.
TEST(ReserveRowTest, SetsEveryTextColumnTheFitChecksInItsOrder) {
  ScopedFakeEnv scoped;
  OrderRecord order;
  order.pickupFirstName = "Anaïs";
  order.pickupLastName = "Ősz";
  order.pickupPhone = "0612";
  order.pickupEmail = "a@b.fr";
  GroupPricing pricing;
  pricing.seats[0] = 3;
  pricing.totalSeats = 3;
  // With default ColumnLimits every text is expected whole, the accented names included.
  const std::optional<ReserveRow> row =
      reserveRow(77, 1, order, 5, pricing, ColumnLimits{}, OleDate{}, ImportReport{});
  ASSERT_TRUE(row.has_value());
  const ReserveTexts expected{"Anaïs Ősz", "WIX(77) 0612", "77#1 [a@b.fr]", "1;1;1", "0;0;0"};
  std::vector<std::string> wanted, set;
  for (const ReserveTextColumn& entry : kReserveTextColumns) {
    // Each entry names a column and a member of ReserveTexts, read through a pointer to member.
    wanted.push_back(std::string(entry.column) + "=" + expected.*entry.text);
  }
  for (const auto& [column, value] : row->fields) {
    // Counts, the date and the amount are passed over, so only text columns are compared.
    if (const std::string* text = std::get_if<std::string>(&value)) {
      set.push_back(column + "=" + *text);
    }
  }
  EXPECT_EQ(set, wanted);
}

TEST_F(ReservationWriterTest, NamesAreCutToThirtyCharactersNeverMidCharacter) {
  struct Case {
    std::string first, last, phone;
    std::string lastname, firstname;
  };
  // Empty parts still give the joining blank and "WIX(5) ". Longer texts stop at 30 characters,
  // counting "é" and "€" as one each: the 7-character prefix leaves room for 23 of the phone's 24,
  // ending on "é".
  const std::vector<Case> cases = {
      {"", "", "", " ", "WIX(5) "},
      {"Éléonore-Amélie", "de la Tour d'Auvergne", "06 12 34 56 78 90 12 34 56",
       "Éléonore-Amélie de la Tour d'A", "WIX(5) 06 12 34 56 78 90 12 34"},
      {"Jean", "Dupont", "é€é€é€é€é€é€é€é€é€é€é€é€", "Jean Dupont",
       "WIX(5) é€é€é€é€é€é€é€é€é€é€é€é"},
  };
  for (const Case& c : cases) {
    // A fresh database and index per case make each append the table's only row.
    FakeBoxOfficeDb local;
    IndexedPresence index;
    OrderRecord order;
    order.number = 5;
    order.pickupFirstName = c.first;
    order.pickupLastName = c.last;
    order.pickupPhone = c.phone;
    ReservationWriter writer{local, index, counters};
    writer.append(5, 1, order, 1, GroupPricing{});
    ASSERT_EQ(local.reserve.size(), 1u);
    const FakeRow& row = local.reserve[0];
    // Positions 1, 2 and 4 are lastname, firstname and the key, whose e-mail is empty.
    EXPECT_EQ(std::get<std::string>(row[1].second), c.lastname);
    EXPECT_EQ(std::get<std::string>(row[2].second), c.firstname);
    EXPECT_EQ(std::get<std::string>(row[4].second), "5#1 []");
  }
}

TEST_F(ReservationWriterTest, AGroupWithoutSeatsHasEmptyListsAndNoAmount) {
  ReservationWriter writer{db, presence, counters};
  writer.append(9, 0, OrderRecord{}, 4, GroupPricing{});
  ASSERT_EQ(db.reserve.size(), 1u);
  const std::vector<std::string> row = rowText(db.reserve[0]);
  // Five head columns and fourteen tariff counts put numberdisable at 19, payed at 20 and the
  // three lists at 25 to 27; zero seats give empty lists.
  EXPECT_EQ(row[20], "payed=c0");
  EXPECT_EQ(row[21], "nprinted=i0");
  EXPECT_EQ(row[25], "printedlist=s''");
  EXPECT_EQ(row[26], "paydlist=s''");
  EXPECT_EQ(row[27], "prepaydlist=s''");
}

// The row is kept, so that the order is neither lost nor stored twice, and
// named so that the box office completes it; a real row and a dry run's alike.
TEST_F(ReservationWriterTest, ARowWithoutSeatsIsNamedAfterItsCreatedLine) {
  const std::string warning =
      "<14>WARNING: commande Wix [9] enregistrée sans places pour le spectacle 4 : à compléter "
      "dans la billetterie\n<15>";
  GroupPricing seated;
  seated.seats[0] = 1;
  seated.totalSeats = 1;
  seated.amount = 30.0;
  // Every pairing of dry or real run with seats or none; the warning follows the created line only
  // when there are no seats.
  for (const bool dryRun : {false, true}) {
    for (const bool withSeats : {false, true}) {
      SCOPED_TRACE(std::string(dryRun ? "dry run" : "real run") +
                   (withSeats ? ", seats" : ", no seats"));
      scoped.fake.out.clear();
      db.reserve.clear();
      // Output and table are cleared and the index is fresh, so one pass leaves nothing to the
      // next.
      IndexedPresence fresh;
      ReservationWriter writer{db, fresh, counters, dryRun};
      writer.append(9, 0, OrderRecord{}, 4, withSeats ? seated : GroupPricing{});
      // "9 []" is the key of a default order, whose e-mail is empty.
      const std::string created =
          dryRun ? dryRunLine(9, 4, withSeats ? seated : GroupPricing{}, "9 []")
                 : "INFO:Commande Wix [9] créée dans Corvala\n";
      EXPECT_EQ(scoped.fake.out, "<10>" + created + "<15>" + (withSeats ? "" : warning));
      EXPECT_EQ(db.reserve.size(), dryRun ? 0u : 1u);
    }
  }
}

TEST_F(ReservationWriterTest, FailedUpdateLeavesNoRowAndNoCount) {
  // The first update throws, after addNew and the column sets.
  db.failAt("update", 1, "table locked");
  ReservationWriter writer{db, presence, counters};
  writer.openReserve();
  EXPECT_THROW(writer.append(9, 0, OrderRecord{}, 4, GroupPricing{}), DbError);
  EXPECT_TRUE(db.reserve.empty());
  // Nothing is counted, printed or recorded in presence, because append does these only after the
  // store returns.
  EXPECT_EQ(counters.created, 0u);
  EXPECT_EQ(scoped.fake.out, "");
  EXPECT_FALSE(present(9, 0));
}

TEST_F(ReservationWriterTest, ALongMailIsShortenedAndTheGroupFoundAgain) {
  db.reserveLimits.declared = true;
  db.reserveLimits.textCharacters = {{"extranalcreated", 16}};
  OrderRecord order;
  order.number = 1042;
  order.pickupEmail = "jean.dupont@exemple.fr";
  ASSERT_FALSE(present(1042, 1, 4));
  ReservationWriter writer{db, presence, counters};
  writer.append(1042, 1, order, 4, GroupPricing{});
  ASSERT_EQ(db.reserve.size(), 1u);
  EXPECT_EQ(rowText(db.reserve[0])[4], "extranalcreated=s'1042#1 [jean.du]'");
  EXPECT_EQ(counters.created, 1u);
  // The next run reads the stored key as the same order and group.
  IndexedPresence nextRun;
  // A fresh index reads the table again; the shortened key still names 1042#1, and 1042#0 is not
  // held, a higher index never counting.
  EXPECT_TRUE(nextRun.isPresent(db, 1042, 1, 4));
  EXPECT_FALSE(nextRun.isPresent(db, 1042, 0, 4));
}

TEST_F(ReservationWriterTest, ATextThatDoesNotFitLeavesTheGroupOut) {
  db.reserveLimits.declared = true;
  // Four seats make "1;1;1;1", 7 characters against 5; only the key's e-mail may be shortened, so
  // the group is left out.
  db.reserveLimits.textCharacters = {{"printedlist", 5}};
  GroupPricing pricing;
  pricing.seats[0] = 4;
  pricing.totalSeats = 4;
  pricing.amount = 80.0;
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun);
    scoped.fake.out.clear();
    ReservationWriter writer{db, presence, counters, dryRun};
    ASSERT_FALSE(present(9, 0, 4));
    writer.openReserve();
    writer.append(9, 0, OrderRecord{}, 4, pricing);
    EXPECT_TRUE(db.reserve.empty());
    EXPECT_EQ(db.count("addNew"), 0);
    // Zero in the real run too: the failing append drops the dynaset that openReserve opened.
    EXPECT_EQ(db.openRecordsets, 0);
    EXPECT_EQ(counters.created, 0u);
    EXPECT_EQ(scoped.fake.out,
              "<12>ERROR: commande Wix [9] : colonne printedlist trop courte (5 caractères au "
              "plus, il en faut "
              "7) : réservation non enregistrée, à saisir à la main dans Corvala\n<15>");
    // Not stored, so not present: the next pass tries it again.
    EXPECT_FALSE(present(9, 0));
  }
}

TEST(AmountTextTest, Table) {
  struct Case {
    int64_t tenThousandths;
    std::string text;
  };
  // The four decimals are cut to two when the last two are zero: 12300 gives "1.23" but 10010
  // keeps "1.0010"; the most negative value prints its full magnitude.
  const std::vector<Case> cases = {
      {0, "0.00"},
      {600000, "60.00"},
      {255000, "25.50"},
      {12345, "1.2345"},
      {12300, "1.23"},
      {10010, "1.0010"},
      {-25000, "-2.50"},
      {-5, "-0.0005"},
      {21474836480000, "2147483648.00"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(amountText(Currency{c.tenThousandths}), c.text) << c.tenThousandths;
  }
}

TEST(DryRunLineTest, NamesShowSeatsAmountAndKey) {
  GroupPricing pricing;
  pricing.seats[2] = 2;
  // seats[2] and seats[13] are tariffs 3 and 14; only non-zero tariffs are listed, in tariff
  // order.
  pricing.seats[13] = 1;
  pricing.totalSeats = 3;
  pricing.amount = 71.0;
  EXPECT_EQ(
      dryRunLine(1042, 17, pricing, "1042#1 [a@b.fr]"),
      "[ESSAI] INFO:Commande Wix [1042] créée dans Corvala (spectacle 17, places: tarif 3 x 2, "
      "tarif 14 x 1, montant 71.00, clé 1042#1 [a@b.fr])\n");
  // The amount as it would be stored: truncated after the fourth decimal.
  GroupPricing noSeats;
  noSeats.amount = 1.23456;
  // Without seats the places read "aucune"; the show id is printed as given, even -1.
  EXPECT_EQ(dryRunLine(9, -1, noSeats, "9 []"),
            "[ESSAI] INFO:Commande Wix [9] créée dans Corvala (spectacle -1, places: aucune, "
            "montant 1.2345, clé 9 [])\n");
}

TEST_F(ReservationWriterTest, DryRunCountsAndRemembersWithoutWriting) {
  // A row stored beforehand, to check that rows read before the append still count.
  db.reserve = {reserveRow(std::string("77 [c@d]"))};
  OrderRecord order;
  order.number = 1042;
  order.pickupEmail = "jean@exemple.fr";
  GroupPricing pricing;
  pricing.seats[2] = 2;
  pricing.totalSeats = 2;
  pricing.amount = 60.0;

  ReservationWriter writer{db, presence, counters, true};
  ASSERT_FALSE(present(1042, 1, 17));
  // Does nothing in a dry run, so the reserve query is never opened.
  writer.openReserve();
  writer.append(1042, 1, order, 17, pricing);

  // The table still holds only the row it started with.
  EXPECT_EQ(db.reserve.size(), 1u);
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveQuery)), 0);
  EXPECT_EQ(db.count("addNew") + db.count("set ") + db.count("update"), 0);
  EXPECT_EQ(db.openRecordsets, 0);
  EXPECT_EQ(counters.created, 1u);
  EXPECT_EQ(
      scoped.fake.out,
      "<10>[ESSAI] INFO:Commande Wix [1042] créée dans Corvala (spectacle 17, places: tarif 3 "
      "x 2, montant 60.00, clé 1042#1 [jean@exemple.fr])\n<15>");
  // The run's later groups find the pair as if it were stored, and the rows
  // read before still count.
  EXPECT_TRUE(present(1042, 1));
  EXPECT_FALSE(present(1042, 0));
  EXPECT_TRUE(present(77, 0));
  // The first present read the key query; the dry append only added to that index.
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
}

}  // namespace
}  // namespace orbiloge

/*
 * Tests for sorting and merging line entries into performance groups, for cutting a group into
 * priced pieces, for pricing a group, and for walking parsed order documents. Entries are built
 * with entry() and checked with expectGroup(), which joins each group's texts with ";" in the
 * group's order. exchangeSortAndMerge() is a slow reference model that groupByPerformance() must
 * match on random inputs. CollectTest fixes the fake clock, then builds a one-order JSON body,
 * reads it with readWindowOrders() and walks it with walk(), which keeps a copy of each visited
 * order. Console output collected by the scoped fake environment is compared exactly or searched.
 */
#include "import/grouping.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "import/show_pricing.h"
#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

// Builds an entry that is not past and has no unreadable quantity. The quantity text goes through
// std::stoi, so it must begin with an integer; otherwise std::stoi throws and the test errors.
LineEntry entry(const std::string& key, const std::string& package, const std::string& price,
                const std::string& quantity) {
  return LineEntry{key, package, price, std::stoi(quantity)};
}

// One text of each of the group's entries, joined by ";" in the group's order.
template <typename Text>
std::string joined(const PerformanceGroup& group, Text text) {
  std::string out;
  // Adds ";" before every piece except the first, so packages "P2" then "P1" give "P2;P1".
  for (const LineEntry& e : group.entries) out += (out.empty() ? "" : ";") + text(e);
  return out;
}

// The group holds its entries in the order the texts list them.
void expectGroup(const PerformanceGroup& group, const std::string& key, const std::string& package,
                 const std::string& price, const std::string& quantity) {
  EXPECT_EQ(group.key, key);
  // Each entry must carry the group's key as well, not just the group itself.
  for (const LineEntry& e : group.entries) EXPECT_EQ(e.key, key);
  EXPECT_EQ(joined(group, [](const LineEntry& e) { return e.package; }), package);
  EXPECT_EQ(joined(group, [](const LineEntry& e) { return e.price; }), price);
  // Quantities are compared as decimal text, so "1;2" means the first entry holds 1 and the second
  // holds 2.
  EXPECT_EQ(joined(group, [](const LineEntry& e) { return std::to_string(e.quantity); }), quantity);
}

// A single entry passes through untouched as group 0.
TEST(GroupByPerformanceTest, OneEntryIsOneGroup) {
  const auto groups =
      groupByPerformance({entry("#10/12/2025 20:30:00#", "Spectacle Uniquement", "30", "2")});
  ASSERT_EQ(groups.size(), 1u);
  expectGroup(groups[0], "#10/12/2025 20:30:00#", "Spectacle Uniquement", "30", "2");
}

// Within a group, a later input entry comes before an earlier one. Input e0, e1, e2 gives
// "e2;e1;e0", which is the same order the reference merge builds by prepending.
TEST(GroupByPerformanceTest, PartsOfAGroupReadFromTheLastEntryToTheFirst) {
  const auto groups = groupByPerformance({
      entry("#10/12/2025 20:30:00#", "P1", "30", "2"),
      entry("#10/12/2025 20:30:00#", "P2", "45.50", "1"),
  });
  ASSERT_EQ(groups.size(), 1u);
  expectGroup(groups[0], "#10/12/2025 20:30:00#", "P2;P1", "45.50;30", "1;2");

  const auto three = groupByPerformance({
      entry("K", "e0", "0", "10"),
      entry("K", "e1", "1", "11"),
      entry("K", "e2", "2", "12"),
  });
  ASSERT_EQ(three.size(), 1u);
  expectGroup(three[0], "K", "e2;e1;e0", "2;1;0", "12;11;10");
}

// Keys are compared as plain strings, so the month digits right after "#" decide the order before
// the year does: "#01/..." sorts ahead of "#12/...".
TEST(GroupByPerformanceTest, GroupsFollowTheOrdinalOrderOfTheirKeys) {
  // Month first: 5 January 2026 comes before 20 December 2025.
  const auto groups = groupByPerformance({
      entry("#12/20/2025 20:30:00#", "Repas + Spectacle", "45", "2"),
      entry("#01/05/2026 20:30:00#", "Spectacle Uniquement", "30", "4"),
  });
  ASSERT_EQ(groups.size(), 2u);
  expectGroup(groups[0], "#01/05/2026 20:30:00#", "Spectacle Uniquement", "30", "4");
  expectGroup(groups[1], "#12/20/2025 20:30:00#", "Repas + Spectacle", "45", "2");
}

// The past key sorts first as group 0. The key to come stays group 1 with its texts intact, so
// past entries are sorted like any others.
TEST(GroupByPerformanceTest, APastPerformanceKeepsItsPlace) {
  // November is over, December to come: December stays group 1, as it was
  // numbered while November was to come.
  LineEntry november = entry("#11/20/2024 20:30:00#", "A", "30", "1");
  november.past = true;
  const auto groups =
      groupByPerformance({entry("#12/10/2024 20:30:00#", "B", "25", "2"), november});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(groups[0].past);
  EXPECT_FALSE(groups[1].past);
  expectGroup(groups[1], "#12/10/2024 20:30:00#", "B", "25", "2");

  // One past entry makes its whole group past, wherever it stands in the run.
  for (size_t pastAt = 0; pastAt < 3; ++pastAt) {
    std::vector<LineEntry> entries = {entry("K", "a", "1", "1"), entry("K", "b", "2", "2"),
                                      entry("K", "c", "3", "3"), entry("L", "d", "4", "4")};
    // Marking any one of the three K entries as past must mark all of group K past, and it must
    // not change the order "c;b;a".
    entries[pastAt].past = true;
    const auto merged = groupByPerformance(entries);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_TRUE(merged[0].past) << pastAt;
    EXPECT_FALSE(merged[1].past) << pastAt;
    expectGroup(merged[0], "K", "c;b;a", "3;2;1", "3;2;1");
  }
}

// Interleaved input B, A, B, A still gives "a1;a0" and "b1;b0". Entries that share a key keep
// their input order through the sort, and only the merge reverses them.
TEST(GroupByPerformanceTest, KeysAAB) {
  const auto groups = groupByPerformance({
      entry("A", "a0", "10", "1"),
      entry("A", "a1", "11", "2"),
      entry("B", "b0", "12", "3"),
  });
  ASSERT_EQ(groups.size(), 2u);
  expectGroup(groups[0], "A", "a1;a0", "11;10", "2;1");
  expectGroup(groups[1], "B", "b0", "12", "3");

  const auto unsorted = groupByPerformance({
      entry("B", "b0", "12", "3"),
      entry("A", "a0", "10", "1"),
      entry("B", "b1", "13", "4"),
      entry("A", "a1", "11", "2"),
  });
  ASSERT_EQ(unsorted.size(), 2u);
  expectGroup(unsorted[0], "A", "a1;a0", "11;10", "2;1");
  expectGroup(unsorted[1], "B", "b1;b0", "13;12", "4;3");
}

// An empty input gives no groups.
TEST(GroupByPerformanceTest, NoEntryNoGroup) { EXPECT_TRUE(groupByPerformance({}).empty()); }

// The order's lists as the box office has always sorted and merged them:
// adjacent exchanges restarted from the front, then a merge from the end.
struct JoinedLists {
  // One merged row of the reference model: its key plus the ";"-joined package, price and quantity
  // texts.
  std::string key, package, price, quantity;
};
// Reference sort and merge. The sort swaps an out-of-order neighbour pair and restarts from the
// front. It never swaps equal keys, so entries with the same key keep their input order. The merge
// then walks from the back and prepends each row's texts onto the row before it when their keys
// match. Example with keys A, A, A and packages e0, e1, e2: i=2 gives "e2;e1", then i=1 gives
// "e2;e1;e0".
std::vector<JoinedLists> exchangeSortAndMerge(const std::vector<LineEntry>& entries) {
  std::vector<JoinedLists> lists;
  for (const LineEntry& e : entries) {
    lists.push_back({e.key, e.package, e.price, std::to_string(e.quantity)});
  }
  size_t j = 0;
  // The size check comes first because size() - 1 on an empty vector would wrap around as an
  // unsigned value.
  while (lists.size() > 1 && j < lists.size() - 1) {
    if (lists[j].key > lists[j + 1].key) {
      std::swap(lists[j], lists[j + 1]);
      // Restarting at 0 after each swap makes this quadratic or worse, which is acceptable for the
      // fewer than 40 entries per round.
      j = 0;
    } else {
      ++j;
    }
  }
  // The same guard stops the loop before indexing when the list is empty. Walking downward keeps i
  // valid after the erase below, which only shifts rows beyond i.
  for (size_t i = lists.size() - 1; lists.size() > 1 && i >= 1; --i) {
    if (lists[i].key == lists[i - 1].key) {
      lists[i - 1].package = lists[i].package + ";" + lists[i - 1].package;
      lists[i - 1].price = lists[i].price + ";" + lists[i - 1].price;
      lists[i - 1].quantity = lists[i].quantity + ";" + lists[i - 1].quantity;
      // Erasing row i removes the row whose texts were just merged into row i - 1.
      lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return lists;
}

// The fixed seed makes every run draw the same 500 inputs. Each input has 0 to 39 entries, so an
// empty input also occurs. The texts are built from the entry's position, so any misplaced entry
// shows up in the joined strings. Two of the five keys differ only in the time.
TEST(GroupByPerformanceTest, MatchesExchangeSortAndMergeOnRandomOrders) {
  std::mt19937 random(20241112);
  const std::vector<std::string> keys = {"#01/05/2026 20:30:00#", "#12/20/2025 20:30:00#",
                                         "#12/20/2025 15:00:00#", "#02/01/2025 20:30:00#",
                                         "#10/12/2025 20:30:00#"};
  for (int round = 0; round < 500; ++round) {
    const size_t count = random() % 40;
    std::vector<LineEntry> entries;
    for (size_t n = 0; n < count; ++n) {
      const std::string id = std::to_string(n);
      entries.push_back(entry(keys[random() % keys.size()], "P" + id, id + ".50", id));
    }
    const auto expected = exchangeSortAndMerge(entries);
    const auto actual = groupByPerformance(entries);
    ASSERT_EQ(actual.size(), expected.size()) << "round " << round;
    for (size_t g = 0; g < expected.size(); ++g) {
      expectGroup(actual[g], expected[g].key, expected[g].package, expected[g].price,
                  expected[g].quantity);
    }
  }
}

// Package, price and quantity pieces are each numbered across the group's entries, and the number
// of parts is the smallest of the three counts. For "empty pieces count": the packages give a, "",
// c, "", z, y, x, w (8 pieces), the prices give 9, 8, 7, 6, 5, 4, 3 (7), and the quantities give 1
// to 5 (5). So there are five parts, and part 4 is z|5|5.
TEST(PricedPartsTest, PiecesOfEachTextAreNumberedTogether) {
  struct Case {
    const char* what;
    std::vector<LineEntry> entries;  // in the group's order
    std::vector<std::string> parts;  // "package|price|quantity"
  } cases[] = {
      {"each entry is one piece",
       {entry("K", "a", "1", "1"), entry("K", "b", "2.50", "2")},
       {"a|1|1", "b|2.50|2"}},
      {"empty texts are pieces", {entry("K", "", "", "3")}, {"||3"}},
      {"empty pieces count",
       {entry("K", "a;;c;", "9", "1"), entry("K", "z", "8;7;6", "2"), entry("K", "y", "5", "3"),
        entry("K", "x", "4", "4"), entry("K", "w", "3", "5")},
       {"a|9|1", "|8|2", "c|7|3", "|6|4", "z|5|5"}},
      {"a lone separator is two empty pieces",
       {entry("K", ";", "1;2", "1"), entry("K", "b", "3", "2")},
       {"|1|1", "|2|2"}},
      {"no piece beyond the quantities", {entry("K", "a;b", "1;2", "7")}, {"a|1|7"}},
      {"no piece beyond the packages",
       {entry("K", "a", "1;2", "7"), entry("K", "b", "3", "8")},
       {"a|1|7", "b|2|8"}},
      {"no entry, no piece", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The group is built directly, with its entries in the order listed and past set to false, so
    // groupByPerformance's reversal plays no part here.
    PerformanceGroup group{"K", c.entries, false};
    std::vector<std::string> parts;
    for (const PricedPart& part : pricedParts(group)) {
      // The views are turned into owned strings inside the loop, while the group they came from is
      // still alive.
      parts.push_back(std::string(part.package) + "|" + std::string(part.price) + "|" +
                      std::to_string(part.quantity));
    }
    EXPECT_EQ(parts, c.parts);
  }
}

// A package or price text that holds ";" has always been read as several
// parts, each priced with the part of the group's other texts at its place:
// the pieces of every entry's text, in the group's order, are numbered
// together, and a piece with no price, package or quantity at its place is
// left out silently.
TEST(GroupPricingTest, ATextHoldingTheSeparatorIsReadAsSeveralParts) {
  // Only tariff slots 0 and 2 are filled. The cases read seats[2] as the normal seat count and
  // seats[0] as the meal seat count.
  ShowTariffs tariffs;
  tariffs.names[0] = "Wix RS";
  tariffs.prices[0] = 11.0;
  tariffs.names[2] = "Tarif Normal";
  tariffs.prices[2] = 25.0;
  const std::string kKey = "#10/12/2025 20:30:00#";
  // Expected console line for a package the pricing cannot classify, in order 7.
  auto unknown = [](const std::string& package) {
    return "<12>ERROR: formule [" + package + "] inconnue dans la commande Wix [7]\n<15>";
  };
  struct Case {
    const char* what;
    std::vector<LineEntry> entries;
    int32_t normalSeats, mealSeats;
    double amount;
    std::string console;
  } cases[] = {
      {"the first piece of a lone entry's package is priced, the rest left out",
       {entry(kKey, "Spectacle Uniquement;Repas + Spectacle", "25", "2")},
       2,
       0,
       50.0,
       ""},
      {"the pieces shift the packages of the group's other entries",
       {entry(kKey, "Repas + Spectacle;Formule Tamarou", "40", "3"),
        entry(kKey, "Spectacle Uniquement", "25", "2")},
       2,
       3,
       83.0,
       ""},
      {"a piece that meets a price and a quantity is classified like a package",
       {entry(kKey, "Bof;Spectacle Uniquement", "25", "1"), entry(kKey, "x", "25", "1")},
       0,
       0,
       0.0,
       unknown("x") + unknown("Bof")},
      {"a price's extra piece without package or quantity is left out",
       {entry(kKey, "Spectacle Uniquement", "25;30", "2")},
       2,
       0,
       50.0,
       ""},
  };
  // In the second case the merged group reads "Spectacle Uniquement" 25/2 first, then the
  // two-piece entry 40/3. That gives parts SU|25|2 and R+S|40|3, and 83 matches 2×25 plus 3×11
  // from the tariffs. In the third case the parts are x and Bof, which explains the order of the
  // two errors.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Created inside the loop, so each case's console output starts empty.
    ScopedFakeEnv scoped;
    const auto groups = groupByPerformance(c.entries);
    ASSERT_EQ(groups.size(), 1u);
    // Prices the single group as order 7 with a default report.
    const GroupPricing pricing = priceGroup(groups[0], tariffs, 7, ImportReport{});
    EXPECT_EQ(pricing.seats[2], c.normalSeats);
    EXPECT_EQ(pricing.seats[0], c.mealSeats);
    EXPECT_EQ(pricing.totalSeats, c.normalSeats + c.mealSeats);
    EXPECT_EQ(pricing.amount, c.amount);
    EXPECT_EQ(scoped.fake.out, c.console);
  }
}

// ---- Collection over a document, walked as an import run walks it ----

// Every order of the document as the import run walks it.
std::vector<WalkedOrder> walk(const WindowOrders& answer, bool verbose = true) {
  // Runs the walk with the clock faked by the test. It checks that the returned count equals the
  // answer's count and that there is one visit per order. std::max makes a negative count expect
  // no visits.
  std::vector<WalkedOrder> walked;
  const int32_t count =
      walkOrders(answer, localNow(), ImportReport{verbose},
                 [&walked](const WalkedOrder& order) { walked.push_back(order); });
  EXPECT_EQ(count, answer.count);
  EXPECT_EQ(walked.size(), static_cast<size_t>(std::max(count, 0)));
  return walked;
}

class CollectTest : public ::testing::Test {
 protected:
  // Fixes the moment used for every label in these tests. The expected keys, and which labels
  // count as past, follow from this moment together with the order's creation date.
  void SetUp() override { scoped_.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0); }

  // One order created on 20 November 2024 with the given line items.
  std::vector<WalkedOrder> walkOrder(const std::string& lineItems,
                                     const std::string& status = "PAID", bool verbose = true) {
    // One order numbered 1042 with the given status. lineItems is spliced in as raw text, so
    // callers pass a full JSON array.
    const std::string body = R"({"items":[{"number":1042,"paymentStatus":")" + status +
                             R"(","_dateCreated":"2024-11-20T10:00:00.000Z","lineItems":)" +
                             lineItems + "}]}";
    answer_ = readWindowOrders(body);
    // A negative count means the body was not read as an answer, so the body is printed to show
    // the cause.
    EXPECT_GE(answer_.count, 0) << body;
    return walk(answer_, verbose);
  }

  ScopedFakeEnv scoped_;
  WindowOrders answer_;
};

// Name and selection are pasted in without escaping, so they must hold no quote or backslash.
std::string option(const char* name, const char* selection) {
  return std::string(R"({"option":")") + name + R"(","selection":")" + selection + R"("})";
}

// The label becomes a month-first key in "#mm/dd/yyyy hh:mm:ss#" form, and the numeric price 30 is
// kept as the text "30".
TEST_F(CollectTest, OneLineItemGivesOneGroup) {
  const auto walked = walkOrder(R"([{"quantity":2,"price":30,"options":[)" +
                                option("Séance", "Le 12 Octobre à 20H30") + "," +
                                option("Formule", "Spectacle Uniquement") + "]}]");
  ASSERT_EQ(walked.size(), 1u);
  ASSERT_EQ(walked[0].groups.size(), 1u);
  expectGroup(walked[0].groups[0], "#10/12/2025 20:30:00#", "Spectacle Uniquement", "30", "2");
}

// The option order does not matter, and a price written as a string keeps its exact text "45.50".
TEST_F(CollectTest, PackageBeforeLabelGivesOneEntry) {
  const auto walked = walkOrder(R"([{"quantity":1,"price":"45.50","options":[)" +
                                option("Formule", "Repas + Spectacle") + "," +
                                option("Séance", "Le 12 Octobre à 20H30") + "]}]");
  ASSERT_EQ(walked[0].entries.size(), 1u);
  EXPECT_EQ(walked[0].entries[0].price, "45.50");
  EXPECT_EQ(walked[0].entries[0].package, "Repas + Spectacle");
}

// A third option, even repeated, or a second identical "Formule", still leaves exactly one entry
// and one group.
TEST_F(CollectTest, ALineItemIsOneEntryWhateverItsOtherOptions) {
  const std::string third[] = {option("Livraison", "Guichet"), option("Placement", "Balcon"),
                               option("Couleur", "Rouge"),
                               option("Formule", "Spectacle Uniquement")};
  for (const std::string& extra : third) {
    SCOPED_TRACE(extra);
    const auto walked = walkOrder(
        R"([{"quantity":2,"price":30,"options":[)" + option("Formule", "Spectacle Uniquement") +
        "," + option("Séance", "Le 12 Octobre à 20H30") + "," + extra + "," + extra + "]}]");
    ASSERT_EQ(walked[0].entries.size(), 1u);
    ASSERT_EQ(walked[0].groups.size(), 1u);
    expectGroup(walked[0].groups[0], "#10/12/2025 20:30:00#", "Spectacle Uniquement", "30", "2");
  }
}

TEST_F(CollectTest, TheLastSelectionOfANameCounts) {
  // The line item's entry is made once its options are all read, from the
  // last "Séance" and the last "Formule"; the first label is never parsed.
  const auto walked =
      walkOrder(R"([{"quantity":1,"price":30,"options":[)" + option("Séance", "Le 1er Octobre") +
                "," + option("Formule", "A") + "," + option("Séance", "Le 13 Octobre à 20H30") +
                "," + option("Formule", "B") + "]}]");
  ASSERT_EQ(walked[0].entries.size(), 1u);
  EXPECT_EQ(walked[0].entries[0].key, "#10/13/2025 20:30:00#");
  EXPECT_EQ(walked[0].entries[0].package, "B");
  EXPECT_EQ(scoped_.fake.out.find("ERROR"), std::string::npos) << scoped_.fake.out;
}

// Five line items, none of which yields an entry: an empty label, an empty package, a "Formule"
// with no selection member, a lowercase "séance" name (names are matched case-sensitively), and a
// line item with no options at all.
TEST_F(CollectTest, EmptyOrMissingTextsNeverCount) {
  const auto walked = walkOrder(
      R"([{"quantity":1,"price":30,"options":[)" + option("Séance", "") + "," +
      option("Formule", "A") + "]}," + R"({"quantity":1,"price":30,"options":[)" +
      option("Séance", "Le 12 Octobre à 20H30") + "," + option("Formule", "") + "," +
      option("Livraison", "Guichet") + "]}," +
      R"({"quantity":1,"price":30,"options":[{"option":"Formule"},)" +
      option("Séance", "Le 12 Octobre à 20H30") + "]}," +
      R"({"quantity":1,"price":30,"options":[)" + option("séance", "Le 12 Octobre à 20H30") + "," +
      option("Formule", "A") + "]}," + R"({"quantity":1,"price":30})" + "]");
  EXPECT_TRUE(walked[0].entries.empty());
  EXPECT_TRUE(walked[0].groups.empty());
}

// A line item without price or quantity still yields an entry. It has an empty price text,
// quantity 0, and an unreadable quantity shown as empty text.
TEST_F(CollectTest, MissingPriceAndQuantity) {
  const auto walked = walkOrder(R"([{"options":[)" + option("Séance", "Le 12 Octobre à 20H30") +
                                "," + option("Formule", "A") + "]}]");
  ASSERT_EQ(walked[0].entries.size(), 1u);
  EXPECT_EQ(walked[0].entries[0].price, "");
  EXPECT_EQ(walked[0].entries[0].quantity, 0);
  EXPECT_EQ(walked[0].entries[0].unreadableQuantity, "");
}

TEST_F(CollectTest, AQuantityThatIsNotWholeKeepsItsEntryMarked) {
  // (quantity as written, whole value or nothing)
  const std::pair<std::string, std::optional<int32_t>> cases[] = {
      {"1", 1},
      {"100000", 100000},
      {R"("3")", 3},
      {R"("007")", 7},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"100001", std::nullopt},
      {"2147483648", std::nullopt},
      {"4294967298", std::nullopt},
      {"2.0", std::nullopt},
      {"2e0", std::nullopt},
      {"1e400", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {R"("")", std::nullopt},
      {R"(" 3")", std::nullopt},
      {R"("+3")", std::nullopt},
      {R"("3 places")", std::nullopt},
      {R"({"value":3})", std::nullopt},
      {"[3]", std::nullopt},
  };
  for (const auto& [written, whole] : cases) {
    SCOPED_TRACE(written);
    const auto walked =
        walkOrder(R"([{"quantity":)" + written + R"(,"price":30,"options":[)" +
                  option("Séance", "Le 12 Octobre à 20H30") + "," + option("Formule", "A") + "]}]");
    ASSERT_EQ(walked[0].entries.size(), 1u);
    const LineEntry& entry = walked[0].entries[0];
    // Even an unreadable quantity keeps its entry and forms a group.
    ASSERT_EQ(walked[0].groups.size(), 1u);
    if (whole) {
      EXPECT_EQ(entry.quantity, *whole);
      EXPECT_FALSE(entry.unreadableQuantity);
      EXPECT_FALSE(walked[0].groups[0].unreadableQuantity);
    } else {
      EXPECT_EQ(entry.quantity, 0);
      ASSERT_TRUE(entry.unreadableQuantity);
      // As written: a number's text, a string's characters.
      const std::string shown = written.front() == '"' ? written.substr(1, written.size() - 2)
                                : written.front() == '{' || written.front() == '[' ? std::string()
                                                                                   : written;
      EXPECT_EQ(*entry.unreadableQuantity, shown);
      EXPECT_EQ(walked[0].groups[0].unreadableQuantity, shown);
    }
  }
}

TEST_F(CollectTest, AGroupKnowsItsFirstUnreadableQuantity) {
  // Three line items share one key, with quantities 2, -5 and "x", and a fourth has its own key.
  // Both -5 and "x" are unreadable, and the group reports "x", which is the first one in group
  // order.
  const auto walked = walkOrder(
      R"([{"quantity":2,"price":30,"options":[)" + option("Séance", "Le 12 Octobre à 20H30") + "," +
      option("Formule", "A") + R"(]},{"quantity":-5,"price":30,"options":[)" +
      option("Séance", "Le 12 Octobre à 20H30") + "," + option("Formule", "B") +
      R"(]},{"quantity":"x","price":30,"options":[)" + option("Séance", "Le 12 Octobre à 20H30") +
      "," + option("Formule", "C") + R"(]},{"quantity":1,"price":30,"options":[)" +
      option("Séance", "Le 13 Octobre à 20H30") + "," + option("Formule", "D") + "]}]");
  ASSERT_EQ(walked[0].groups.size(), 2u);
  // The group reads from its last line item to its first.
  EXPECT_EQ(walked[0].groups[0].unreadableQuantity, "x");
  EXPECT_FALSE(walked[0].groups[1].unreadableQuantity);
}

TEST_F(CollectTest, LabelsAreReportedOncePerLineItem) {
  // With verbose off, the past label gives no warning, but the unreadable label's error is still
  // printed in full.
  const auto walked = walkOrder(
      R"([{"quantity":1,"price":30,"options":[)" + option("Séance", "Le 11 Novembre à 20H30") +
          "," + option("Formule", "A") + "," + option("X", "y") + "]}," +
          R"({"quantity":1,"price":30,"options":[)" + option("Séance", "Le 1er Mai à 20H30") + "," +
          option("Formule", "A") + "," + option("X", "y") + "]}]",
      "PAID", /*verbose=*/false);
  // The past label still holds its place (one entry, marked past); the
  // unreadable one makes none.
  ASSERT_EQ(walked[0].entries.size(), 1u);
  EXPECT_TRUE(walked[0].entries[0].past);
  EXPECT_EQ(walked[0].entries[0].key, "#11/11/2024 20:30:00#");
  // The past label is silent.
  EXPECT_EQ(scoped_.fake.out,
            "<12>ERROR:Date/heure [Le 1er Mai à 20H30] invalide pour commande 1042\n<15>");
}

// In verbose mode the warning follows the trace of the last option, here X, and appears exactly
// once, since the first and last "WARNING" positions coincide.
TEST_F(CollectTest, PastLabelWarnsOnceAfterTheLastOptionOfItsLineItem) {
  const auto walked = walkOrder(R"([{"quantity":1,"price":30,"options":[)" +
                                option("Séance", "Le 11 Novembre à 20H30") + "," +
                                option("Formule", "A") + "," + option("X", "y") + "]}]");
  ASSERT_EQ(walked[0].entries.size(), 1u);
  EXPECT_TRUE(walked[0].entries[0].past);
  EXPECT_NE(scoped_.fake.out.find(
                "option[X] selection[y]\n"
                "<14>WARNING:Date/heure [Le 11 Novembre à 20H30] révolue pour commande 1042\n<15>"),
            std::string::npos)
      << scoped_.fake.out;
  // find equals rfind only when "WARNING" occurs once.
  EXPECT_EQ(scoped_.fake.out.find("WARNING"), scoped_.fake.out.rfind("WARNING"));
}

TEST_F(CollectTest, APaidOrderNeedsACreationDate) {
  // (creation member as written, readable); labels would take their year
  // from it.
  const std::pair<std::string, bool> cases[] = {
      {R"("_dateCreated":"2024-11-20T10:00:00.000Z")", true},
      {R"("_dateCreated":"2024-02-29")", true},
      {R"("createdDate":"2024-11-20T10:00:00Z")", true},
      {R"("_dateCreated":"")", false},
      {R"("other":"2024-11-20")", false},
      {R"("_dateCreated":null)", false},
      {R"("_dateCreated":20241120)", false},
      {R"("_dateCreated":"2024-11")", false},
      {R"("_dateCreated":"24-11-20T10:00:00Z")", false},
      {R"("_dateCreated":"2024/11/20")", false},
      {R"("_dateCreated":"2024-13-01")", false},
      {R"("_dateCreated":"2023-02-29")", false},
      {R"("_dateCreated":"2024-11-31")", false},
      {R"("_dateCreated":"2024-11-00")", false},
      {R"("_dateCreated":" 2024-11-20")", false},
      {R"("_dateCreated":"Tue Nov 20 2024")", false},
  };
  const std::string lineItems =
      R"([{"quantity":1,"price":30,"options":[)" + option("Séance", "Le 12 Octobre à 20H30") + "," +
      option("Formule", "A") + R"(]},{"quantity":1,"price":30,"options":[)" +
      option("Séance", "Le 1er Mai") + "," + option("Formule", "A") + "]}]";
  for (const auto& [member, readable] : cases) {
    SCOPED_TRACE(member);
    // Each member is tried with a paid and an unpaid status. Output is cleared so that each pass
    // is compared on its own.
    for (const char* status : {"PAID", "PENDING"}) {
      scoped_.fake.out.clear();
      const std::string body = R"({"items":[{"number":5,"paymentStatus":")" + std::string(status) +
                               R"(",)" + member + R"(,"lineItems":)" + lineItems + "}]}";
      answer_ = readWindowOrders(body);
      ASSERT_GE(answer_.count, 0) << body;
      const auto walked = walk(answer_, /*verbose=*/false);
      const bool paid = std::string(status) == "PAID";
      EXPECT_EQ(walked[0].order.readableDateCreated, readable);
      EXPECT_EQ(walked[0].toImport, paid && readable);
      const std::string labelError =
          "<12>ERROR:Date/heure [Le 1er Mai] invalide pour commande 5\n<15>";
      // Labels are parsed unless the order is paid with no readable date. In that case only the
      // order-level error is printed.
      if (!paid || readable) {
        // An unpaid order's labels are parsed whatever its date.
        EXPECT_EQ(walked[0].entries.size(), 1u);
        EXPECT_EQ(scoped_.fake.out, labelError);
      } else {
        // Left out whole: its labels cannot be given a year.
        EXPECT_TRUE(walked[0].entries.empty());
        EXPECT_TRUE(walked[0].groups.empty());
        EXPECT_EQ(scoped_.fake.out,
                  "<12>ERROR: commande Wix [5] sans date de création lisible, laissée de "
                  "côté\n<15>");
      }
    }
  }
}

TEST_F(CollectTest, UnpaidOrderReportsItsLabelsAndMakesNoGroup) {
  // Only exactly "PAID" imports. Lowercase, a trailing space, another status or an empty one all
  // still parse the labels and report the day-32 label as invalid, but produce no groups.
  for (const char* status : {"paid", "PAID ", "PENDING", ""}) {
    scoped_.fake.out.clear();
    const auto walked = walkOrder(
        R"([{"quantity":1,"price":30,"options":[)" + option("Séance", "Le 12 Octobre à 20H30") +
            "," + option("Formule", "A") + "]}," + R"({"quantity":1,"price":30,"options":[)" +
            option("Séance", "Le 32 Octobre à 20H30") + "," + option("Formule", "A") + "]}]",
        status);
    SCOPED_TRACE(status);
    EXPECT_EQ(walked[0].entries.size(), 1u);
    EXPECT_TRUE(walked[0].groups.empty());
    EXPECT_NE(scoped_.fake.out.find(
                  "<12>ERROR:Date/heure [Le 32 Octobre à 20H30] invalide pour commande 1042\n"),
              std::string::npos)
        << scoped_.fake.out;
  }
}

// The first order's line items each lack either "Séance" or "Formule", so they yield no entries
// and no label message. The trace still lists the totals and each line item's price, quantity and
// options, and custom text fields add no line.
TEST_F(CollectTest, VerboseWalkPrintsTracesThenLabelMessagesInOrder) {
  const std::string body = R"({"items":[{"number":77,"paymentStatus":"PAID",)"
                           R"("_dateCreated":"2024-11-20T10:00:00.000Z",)"
                           R"("totals":{"quantity":3,"total":"75.00","tax":3.91,)"
                           R"("subtotal":"75.00","discount":"0","shipping":"0"},)"
                           R"("lineItems":[{"quantity":1,"price":30,"options":[)" +
                           option("Séance", "Le 11 Novembre à 20H30") +
                           R"(],"customTextFields":[{"title":"t","value":"v"}]},)"
                           R"({"quantity":2,"price":"22.50","options":[)" +
                           option("Formule", "B") + "]}]}]}";
  answer_ = readWindowOrders(body);
  ASSERT_GE(answer_.count, 0);
  const auto walked = walk(answer_);
  ASSERT_EQ(walked.size(), 1u);
  EXPECT_TRUE(walked[0].groups.empty());
  EXPECT_EQ(scoped_.fake.out,
            "[INFO]Traitement de la commande Wix 77\n"
            "0: v_number[77] v_dateCreated[2024-11-20T10:00:00.000Z] paymentStatus[PAID] "
            "quantity[3] Total[75.00] Tax[3.91] Subtotal[75.00] Discount[0] Shipping[0]\n"
            "price[30] quantity[1]\n"
            "option[Séance] selection[Le 11 Novembre à 20H30]\n"
            "price[22.50] quantity[2]\n"
            "option[Formule] selection[B]\n");

  // A label message comes right after the trace of its line item's last
  // option.
  scoped_.fake.out.clear();
  // This order has no payment status, so the totals line shows empty fields and quantity 0. Its
  // labels are still parsed, and each verdict follows the "Formule" trace of its own line item.
  const std::string second = R"({"items":[{"number":78,"_dateCreated":"2024-11-20T10:00:00.000Z",)"
                             R"("lineItems":[{"quantity":1,"price":30,"options":[)" +
                             option("Séance", "Le 11 Novembre à 20H30") + "," +
                             option("Formule", "A") + R"(]},{"quantity":2,"price":30,"options":[)" +
                             option("Séance", "Le 1er Mai à 20H30") + "," + option("Formule", "A") +
                             "]}]}]}";
  answer_ = readWindowOrders(second);
  ASSERT_GE(answer_.count, 0);
  walk(answer_);
  EXPECT_EQ(scoped_.fake.out,
            "[INFO]Traitement de la commande Wix 78\n"
            "0: v_number[78] v_dateCreated[2024-11-20T10:00:00.000Z] paymentStatus[] "
            "quantity[0] Total[] Tax[] Subtotal[] Discount[] Shipping[]\n"
            "price[30] quantity[1]\n"
            "option[Séance] selection[Le 11 Novembre à 20H30]\n"
            "option[Formule] selection[A]\n"
            "<14>WARNING:Date/heure [Le 11 Novembre à 20H30] révolue pour commande 78\n<15>"
            "price[30] quantity[2]\n"
            "option[Séance] selection[Le 1er Mai à 20H30]\n"
            "option[Formule] selection[A]\n"
            "<12>ERROR:Date/heure [Le 1er Mai à 20H30] invalide pour commande 78\n<15>");
}

}  // namespace
}  // namespace orbiloge

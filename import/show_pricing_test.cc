/*
 * Tests how package texts are recognised, that the package rule table agrees with its own
 * setup-check wording, how priceGroup turns a group's parts into seats and an amount, and how
 * lookUpShow reads, counts and reports the shows of one performance from a fake box-office
 * database. Every test runs inside its own ScopedFakeEnv, whose captured console text
 * (scoped.fake.out) is compared exactly, so a missing or extra report line fails the test. Groups
 * are built by groupOf from three ";"-separated texts, and show tariffs either directly by
 * tariffsOf or as fake database rows by showRow.
 */
#include "import/show_pricing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake_box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

// Every group entry and fake show row is filed under this key, and the expected error lines below
// quote it word for word.
const PerformanceKey kKey = "#10/12/2025 20:30:00#";

TEST(PackageOfTest, WholeTextCaseSensitive) {
  using enum Package;
  // The cases with a trailing space, a leading space, lower case, a shortened name and an empty
  // text all give no package: only the whole text, with exact case, names one.
  const std::vector<std::pair<std::string, std::optional<Package>>> cases = {
      {"Spectacle Uniquement", kShowOnly},
      {"Repas + Spectacle", kMealAndShow},
      {"Formule Tamarou", kTamarou},
      {"Formule Ondrelle", kOndrelle},
      {"Enfant - 12 Ans", kChild},
      {"Enfant - 12 Ans Repas + Spectacle", kChildMealAndShow},
      {"repas + spectacle", std::nullopt},
      {"Repas + Spectacle ", std::nullopt},
      {" Spectacle Uniquement", std::nullopt},
      {"Enfant - 12 Ans Repas", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, package] : cases)
    EXPECT_EQ(packageOf(text), package) << "[" << text << "]";
}

// Besides checking the wording, this pins each rule at the index of its own enum value, which
// packageRule relies on when it indexes kPackageRules with static_cast<int>(package).
TEST(PackageRulesTest, EachRuleStandsAtItsPackageAndSaysWhatItNeeds) {
  for (size_t n = 0; n < std::size(kPackageRules); ++n) {
    const PackageRule& rule = kPackageRules[n];
    SCOPED_TRACE(std::string(rule.text));
    EXPECT_EQ(static_cast<size_t>(rule.package), n);
    // The setup check's words name every tariff the rule takes, and the rest
    // of the rule, so that the two cannot drift apart.
    for (std::string_view name : rule.tariffNames) {
      // Unused places in tariffNames are empty and have nothing to find in the wording.
      if (name.empty()) continue;
      EXPECT_NE(rule.needs.find("[" + std::string(name) + "]"), std::string_view::npos) << name;
    }
    // The wording must mention "[Tarif Réduit...]" exactly when the rule takes any reduced tariff,
    // and its ending must agree with whether the price is fixed at 11.
    EXPECT_EQ(rule.needs.find("[Tarif Réduit...]") != std::string_view::npos,
              rule.anyReducedTariff);
    EXPECT_EQ(rule.needs.ends_with(" à 11.00"), rule.fixedPrice == 11.0);
    EXPECT_EQ(rule.needs.ends_with(" à un prix sans centimes"), !rule.fixedPrice);
  }
}

// One tariff of a test show: its number (1..14), its name and its price.
struct Tariff {
  int number;
  std::string name;
  double price;
};

// Each listed tariff goes to index number - 1; a tariff that is not listed keeps an empty name and
// a price of 0.0.
ShowTariffs tariffsOf(const std::vector<Tariff>& list) {
  ShowTariffs tariffs;
  for (const Tariff& t : list) {
    tariffs.names[t.number - 1] = t.name;
    tariffs.prices[t.number - 1] = t.price;
  }
  return tariffs;
}

// The three texts are ";"-separated pieces handed to groupOf. `seats` lists only the tariffs
// expected to hold seats, every other tariff being expected at 0, and `console` is the exact
// expected output.
struct PricingCase {
  const char* what;
  std::string package, price, quantity;
  std::vector<Tariff> tariffs;
  std::vector<std::pair<int, int32_t>> seats;  // tariff number, seats
  int32_t totalSeats;
  double amount;
  std::string console;
};

// Splits at every ";" and keeps empty pieces: "2;1" gives {"2", "1"}, "a;" gives {"a", ""}, and ""
// gives one empty piece, so the result is never empty.
std::vector<std::string> piecesOf(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == ';')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

// The group whose entries hold the ";"-separated pieces of the three texts
// side by side, one entry for each quantity; the package and price pieces
// beyond the quantities stay, joined, in the last entry's texts.
PerformanceGroup groupOf(const std::string& package, const std::string& price,
                         const std::string& quantity) {
  const std::vector<std::string> packages = piecesOf(package);
  const std::vector<std::string> prices = piecesOf(price);
  const std::vector<std::string> quantities = piecesOf(quantity);
  // The quantities set how many entries there are; extra package or price pieces are allowed, but
  // fewer fail the test.
  EXPECT_GE(packages.size(), quantities.size());
  EXPECT_GE(prices.size(), quantities.size());
  PerformanceGroup group{kKey, {}, false};
  // The bound on all three sizes keeps the loop inside the shorter lists even after one of the
  // checks above has failed.
  for (size_t n = 0; n < quantities.size() && n < packages.size() && n < prices.size(); ++n) {
    // Each quantity piece must be an integer text: std::stoi throws std::invalid_argument on
    // anything else.
    group.entries.push_back(LineEntry{kKey, packages[n], prices[n], std::stoi(quantities[n])});
  }
  // Because piecesOf never returns an empty list, there is at least one entry here. For example,
  // price "25;25" with quantity "2" gives one entry whose price text stays "25;25".
  for (size_t n = quantities.size(); n < packages.size(); ++n) {
    group.entries.back().package += ";" + packages[n];
  }
  for (size_t n = quantities.size(); n < prices.size(); ++n) {
    group.entries.back().price += ";" + prices[n];
  }
  return group;
}

// The line expected for a part that no tariff takes; `amount` is the price as priceGroup reads it,
// so the part priced "25.50" is reported as "25". The order number 7 matches the calls below.
std::string notFound(const std::string& package, const std::string& amount) {
  return "<12>ERROR[commande wix [7] tarif '" + package + "' montant '" + amount +
         "' introuvable dans le spectacle se jouant le: #10/12/2025 20:30:00#]\n<15>";
}
// The line expected for a package text that packageOf does not know, again for order 7.
std::string unknown(const std::string& package) {
  return "<12>ERROR: formule [" + package + "] inconnue dans la commande Wix [7]\n<15>";
}

TEST(PriceGroupTest, Table) {
  // A tariff without a price reads as NaN in readShowTariffs, and NaN equals no price.
  const double kNoPrice = std::numeric_limits<double>::quiet_NaN();
  // Worked examples. In "a part without tariff…", 2 seats at 25 on Tarif Normal (tariff 3) give
  // 50, and 3 meal seats on Wix RS (tariff 6) count at the fixed 11, not the part's 40, giving 33.
  // That makes 83 for 5 seats, while the child part at 9 finds no tariff and is reported. In "one
  // unknown package…", a single unknown text leaves every seat count and the amount at zero, even
  // though the other part would match.
  const std::vector<PricingCase> cases = {
      {"show only on Tarif Normal",
       "Spectacle Uniquement",
       "25",
       "2",
       {{3, "Tarif Normal", 25.0}},
       {{3, 2}},
       2,
       50.0,
       ""},
      {"price text is read as its integer part",
       "Spectacle Uniquement",
       "25.50",
       "2",
       {{3, "Tarif Normal", 25.5}},
       {},
       0,
       0.0,
       notFound("Spectacle Uniquement", "25")},
      {"meal package on Wix RS at 11 whatever the part's price",
       "Repas + Spectacle",
       "40",
       "3",
       {{1, "Wix RS", 11.0}},
       {{1, 3}},
       3,
       33.0,
       ""},
      {"meal package needs the tariff at 11",
       "Repas + Spectacle",
       "12",
       "1",
       {{1, "Wix RS", 12.0}},
       {},
       0,
       0.0,
       notFound("Repas + Spectacle", "12")},
      {"Formule Tamarou on Wix RS ZVK",
       "Formule Tamarou",
       "0",
       "2",
       {{4, "Wix RS ZVK", 11.0}, {5, "Wix RS", 11.0}},
       {{4, 2}},
       2,
       22.0,
       ""},
      {"Formule Ondrelle on Wix RS QZW",
       "Formule Ondrelle",
       "11",
       "1",
       {{9, "Wix RS QZW", 11.0}},
       {{9, 1}},
       1,
       11.0,
       ""},
      {"highest tariff number wins",
       "Spectacle Uniquement",
       "30",
       "1",
       {{2, "Wix Adulte", 30.0}, {7, "Wix Adulte", 30.0}},
       {{7, 1}},
       1,
       30.0,
       ""},
      {"Tarif Réduit prefix takes a show part",
       "Spectacle Uniquement",
       "20",
       "2",
       {{5, "Tarif Réduit étudiant", 20.0}},
       {{5, 2}},
       2,
       40.0,
       ""},
      {"Tarif Réduit prefix takes a child part",
       "Enfant - 12 Ans",
       "20",
       "1",
       {{5, "Tarif Réduit", 20.0}},
       {{5, 1}},
       1,
       20.0,
       ""},
      {"lower-case réduit is another name",
       "Spectacle Uniquement",
       "20",
       "1",
       {{5, "Tarif réduit étudiant", 20.0}},
       {},
       0,
       0.0,
       notFound("Spectacle Uniquement", "20")},
      {"eleven characters are not the prefix",
       "Enfant - 12 Ans",
       "20",
       "1",
       {{5, "Tarif Rédui", 20.0}},
       {},
       0,
       0.0,
       notFound("Enfant - 12 Ans", "20")},
      {"child with meal only on Tarif Enfant",
       "Enfant - 12 Ans Repas + Spectacle",
       "15",
       "2",
       {{1, "Wix Enfant", 15.0}, {2, "Tarif Enfant", 15.0}},
       {{2, 2}},
       2,
       30.0,
       ""},
      {"child without meal on Wix Enfant but not Wix Adulte",
       "Enfant - 12 Ans",
       "10",
       "1",
       {{1, "Wix Enfant", 10.0}, {2, "Wix Adulte", 10.0}},
       {{1, 1}},
       1,
       10.0,
       ""},
      {"names are compared whole",
       "Spectacle Uniquement",
       "25",
       "1",
       {{1, "Tarif Normal ", 25.0}, {2, "tarif normal", 25.0}},
       {},
       0,
       0.0,
       notFound("Spectacle Uniquement", "25")},
      {"a tariff without price carries nothing",
       "Repas + Spectacle",
       "11",
       "1",
       {{1, "Wix RS", kNoPrice}},
       {},
       0,
       0.0,
       notFound("Repas + Spectacle", "11")},
      {"one unknown package leaves the whole group unpriced",
       "Spectacle Uniquement;repas + spectacle",
       "25;11",
       "2;1",
       {{3, "Tarif Normal", 25.0}},
       {},
       0,
       0.0,
       unknown("repas + spectacle")},
      {"every unknown package is reported before pricing",
       "Repas + Spectacle ;Spectacle Uniquement;Bof",
       "11;25;1",
       "1;1;1",
       {{3, "Tarif Normal", 25.0}},
       {},
       0,
       0.0,
       unknown("Repas + Spectacle ") + unknown("Bof")},
      {"a part without tariff is left out, the others count",
       "Spectacle Uniquement;Enfant - 12 Ans;Repas + Spectacle",
       "25;9;40",
       "2;1;3",
       {{3, "Tarif Normal", 25.0}, {6, "Wix RS", 11.0}},
       {{3, 2}, {6, 3}},
       5,
       83.0,
       notFound("Enfant - 12 Ans", "9")},
      {"quantity 0 matches and adds nothing",
       "Spectacle Uniquement",
       "25",
       "0",
       {{3, "Tarif Normal", 25.0}},
       {},
       0,
       0.0,
       ""},
      {"parts missing in another text are left out silently",
       "Spectacle Uniquement",
       "25;25",
       "2",
       {{3, "Tarif Normal", 25.0}},
       {{3, 2}},
       2,
       50.0,
       ""},
      {"two parts on one tariff add up",
       "Spectacle Uniquement;Spectacle Uniquement",
       "25;25",
       "2;3",
       {{3, "Tarif Normal", 25.0}},
       {{3, 5}},
       5,
       125.0,
       ""},
  };
  // Each case gets a fresh fake environment, so its console text holds only that case's lines.
  for (const PricingCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFakeEnv scoped;
    const GroupPricing pricing = priceGroup(groupOf(c.package, c.price, c.quantity),
                                            tariffsOf(c.tariffs), 7, ImportReport{});
    // The sparse expected list is spread over all 14 tariffs, so a seat placed on any unexpected
    // tariff fails the case.
    std::array<int32_t, 14> seats{};
    for (const auto& [number, count] : c.seats) seats[number - 1] = count;
    EXPECT_EQ(pricing.seats, seats);
    EXPECT_EQ(pricing.totalSeats, c.totalSeats);
    // The amount is compared exactly: every expected value is a sum of whole-number products (for
    // example 5 × 25 = 125), which a double holds exactly.
    EXPECT_EQ(pricing.amount, c.amount);
    EXPECT_EQ(scoped.fake.out, c.console);
  }
}

// Whole quantities of at most 100,000 seats each, but as many as an order
// holds: the counts stop at INT32_MAX, never wrap round to a small or
// negative count that would pass the reservation's limit.
TEST(PriceGroupTest, SeatCountsStopAtTheLargestCount) {
  // 21475 entries × 100000 seats is 2,147,500,000 seats, above INT32_MAX (2,147,483,647), so the
  // count for tariff 3 and the total stop there. The amount is a double and keeps the full
  // 2,147,500,000 × 30.
  ShowTariffs tariffs;
  tariffs.names[2] = "Tarif Normal";
  tariffs.prices[2] = 30.0;
  PerformanceGroup group;
  group.key = kKey;
  for (int n = 0; n < 21475; ++n) {
    group.entries.push_back(LineEntry{kKey, "Spectacle Uniquement", "30", 100000});
  }
  ScopedFakeEnv scoped;
  GroupPricing pricing = priceGroup(group, tariffs, 7, ImportReport{});
  EXPECT_EQ(pricing.seats[2], INT32_MAX);
  EXPECT_EQ(pricing.totalSeats, INT32_MAX);
  EXPECT_EQ(pricing.amount, 21475.0 * 100000 * 30);

  // With 21474 entries the count is 2,147,400,000, below INT32_MAX, so it is kept exactly. Neither
  // call prints anything, because the console is checked only once, after both.
  group.entries.resize(21474);
  pricing = priceGroup(group, tariffs, 7, ImportReport{});
  EXPECT_EQ(pricing.totalSeats, 2147400000);
  EXPECT_EQ(scoped.fake.out, "");
}

// Builds a fake show row with its id, its deleted cell and all 14 name/price column pairs; a
// tariff that is not listed gets a null name and a null price.
FakeRow showRow(int32_t id, FieldValue deleted, const std::vector<Tariff>& tariffs) {
  FakeRow row = {{"showid", id}, {"title", std::string("Revue")}, {"deleted", deleted}};
  for (int k = 1; k <= 14; ++k) {
    FieldValue name;  // null
    FieldValue price;
    for (const Tariff& t : tariffs) {
      if (t.number == k) {
        name = t.name;
        // The price is stored as a Currency of t.price × 10000 rounded, so 25.5 becomes 255000. If
        // a number is listed twice, the last entry wins.
        price = Currency{static_cast<int64_t>(std::llround(t.price * 10000))};
      }
    }
    row.emplace_back(schema::tariffNameColumn(k), name);
    row.emplace_back(schema::tariffPriceColumn(k), price);
  }
  return row;
}

// Only show 8 is not deleted, so it alone is counted and supplies the tariffs. Its null cells read
// as an empty name and a NaN price.
TEST(LookUpShowTest, OneLiveRowAmongDeletedOnes) {
  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  db.addShows(kKey,
              {
                  showRow(3, YesNo{true}, {{1, "Wix RS", 11.0}}),
                  showRow(8, YesNo{false}, {{3, "Tarif Normal", 30.0}, {4, "Tarif Réduit", 25.5}}),
                  showRow(9, YesNo{true}, {}),
              });
  const ShowLookup lookup = lookUpShow(db, kKey, 1042, ImportReport{});
  EXPECT_EQ(lookup.liveRows, 1);
  EXPECT_EQ(lookup.showId, 8);
  EXPECT_EQ(lookup.tariffs.names[2], "Tarif Normal");
  EXPECT_EQ(lookup.tariffs.prices[2], 30.0);
  EXPECT_EQ(lookup.tariffs.names[3], "Tarif Réduit");
  EXPECT_EQ(lookup.tariffs.prices[3], 25.5);
  EXPECT_EQ(lookup.tariffs.names[0], "");             // null name
  EXPECT_TRUE(std::isnan(lookup.tariffs.prices[0]));  // null price
  EXPECT_EQ(scoped.fake.out, "");
  // The fake logs its calls: the show query for the key must be opened first and the recordset
  // closed last, with no recordset left open.
  EXPECT_EQ(db.calls.front(), "open " + schema::showQuery(kKey));
  EXPECT_EQ(db.calls.back(), "rs.close");
  EXPECT_EQ(db.openRecordsets, 0);
}

// A null deleted cell counts as live, just as a false one does.
TEST(LookUpShowTest, NullDeletedCountsAsLive) {
  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  db.addShows(kKey, {showRow(5, FieldValue{}, {})});
  const ShowLookup lookup = lookUpShow(db, kKey, 1, ImportReport{});
  EXPECT_EQ(lookup.liveRows, 1);
  EXPECT_EQ(lookup.showId, 5);
}

// There are three cases: no rows at all, only a deleted row, and two live rows among three. The
// first two give the "no show" line, and the last gives the "more than one" line.
TEST(LookUpShowTest, NoLiveRowAndSeveralLiveRowsAreReported) {
  struct Case {
    std::vector<FakeRow> rows;
    int32_t liveRows;
    std::string console;
  };
  const std::vector<Case> cases = {
      {{},
       0,
       "<12>ERROR:[commande Wix [1042] pas de spectacle trouvé à la date/heure suivante: "
       "#10/12/2025 20:30:00#]\n<15>"},
      {{showRow(3, YesNo{true}, {})},
       0,
       "<12>ERROR:[commande Wix [1042] pas de spectacle trouvé à la date/heure suivante: "
       "#10/12/2025 20:30:00#]\n<15>"},
      {{showRow(3, YesNo{false}, {}), showRow(4, YesNo{true}, {}), showRow(5, YesNo{false}, {})},
       2,
       "<12>ERROR[commande Wix [1042] : plus d'un spectacle trouvé à la date/heure suivante: "
       "#10/12/2025 20:30:00#]\n<15>"},
  };
  for (const Case& c : cases) {
    ScopedFakeEnv scoped;
    FakeBoxOfficeDb db;
    db.addShows(kKey, c.rows);
    const ShowLookup lookup = lookUpShow(db, kKey, 1042, ImportReport{});
    EXPECT_EQ(lookup.liveRows, c.liveRows);
    // The id is checked only when no row is live, where it keeps ShowLookup's default of -1.
    if (c.liveRows == 0) {
      EXPECT_EQ(lookup.showId, -1);
    }
    EXPECT_EQ(scoped.fake.out, c.console);
    EXPECT_EQ(db.openRecordsets, 0);
  }
}

// `row` with price cell `column` holding `text`, as typed by hand.
FakeRow withPriceText(FakeRow row, const std::string& column, const std::string& text) {
  // Every cell named `column` gets the text in place of its Currency; with a name that is not in
  // the row, the row comes back unchanged.
  for (auto& [name, value] : row) {
    if (name == column) value = text;
  }
  return row;
}

// The line expected for one unreadable price cell, naming the show, the cell's text and its
// column.
std::string unreadablePrice(int32_t show, const std::string& text, const std::string& column) {
  return "<12>ERROR: spectacle " + std::to_string(show) + " : prix illisible [" + text +
         "] dans la colonne " + column + " : ce tarif est ignoré\n<15>";
}

// Show 8 has the texts "3.0,00" in price3 and "2x5" in price5. Only those two tariffs lose their
// prices (they read as NaN), tariff 1 keeps 11, and each bad cell is reported once. The deleted
// show 9 adds nothing.
TEST(LookUpShowTest, AnUnreadablePriceLeavesOnlyItsTariffUnusable) {
  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  const FakeRow row =
      showRow(8, YesNo{false}, {{1, "Wix RS", 11.0}, {3, "Tarif Normal", 30.0}, {5, "x", 1.0}});
  // For the test to pass, "price3" and "price5" must be the names schema::tariffPriceColumn gives
  // for tariffs 3 and 5; otherwise withPriceText would change nothing.
  db.addShows(kKey, {withPriceText(withPriceText(row, "price3", "3.0,00"), "price5", "2x5"),
                     showRow(9, YesNo{true}, {})});
  const ShowLookup lookup = lookUpShow(db, kKey, 7, ImportReport{});
  EXPECT_EQ(lookup.liveRows, 1);
  EXPECT_EQ(lookup.showId, 8);
  EXPECT_EQ(lookup.tariffs.names[2], "Tarif Normal");
  EXPECT_TRUE(std::isnan(lookup.tariffs.prices[2]));
  EXPECT_TRUE(std::isnan(lookup.tariffs.prices[4]));
  EXPECT_EQ(lookup.tariffs.prices[0], 11.0);
  EXPECT_EQ(scoped.fake.out,
            unreadablePrice(8, "3.0,00", "price3") + unreadablePrice(8, "2x5", "price5"));
  EXPECT_EQ(db.openRecordsets, 0);

  // The part that needs the tariff finds none; the show's other tariffs
  // still take theirs.
  scoped.fake.out.clear();
  // "Spectacle Uniquement" at 30 needs tariff 3, which now has no price, so it is reported. "Repas
  // + Spectacle" at 11 still takes Wix RS (tariff 1), giving the single seat.
  const GroupPricing pricing =
      priceGroup(groupOf("Spectacle Uniquement;Repas + Spectacle", "30;11", "2;1"), lookup.tariffs,
                 7, ImportReport{});
  EXPECT_EQ(scoped.fake.out, notFound("Spectacle Uniquement", "30"));
  EXPECT_EQ(pricing.seats[0], 1);
  EXPECT_EQ(pricing.totalSeats, 1);

  // Read without a list for them (the setup check), the row is refused as
  // any row with a cell that cannot be read.
  auto rows = db.openDynaset(schema::showQuery(kKey));
  EXPECT_THROW(readShowTariffs(*rows), DbError);
}

TEST(LookUpShowTest, EngineFailurePropagates) {
  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  db.addShows(kKey, {showRow(3, YesNo{false}, {})});
  // The fake is made to fail at the read of pname7. lookUpShow passes the DbError on, yet leaves
  // no recordset open and prints nothing.
  db.failAt("get pname7", 1, "Item not found in this collection.");
  EXPECT_THROW(lookUpShow(db, kKey, 1, ImportReport{}), DbError);
  EXPECT_EQ(db.openRecordsets, 0);
  EXPECT_EQ(scoped.fake.out, "");
}

}  // namespace
}  // namespace orbiloge

#include "driver/package_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/fake_box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

struct Tariff {
  const char* name;
  double price;
};

ShowTariffs tariffsOf(std::initializer_list<Tariff> list) {
  ShowTariffs tariffs;
  tariffs.prices.fill(std::numeric_limits<double>::quiet_NaN());
  int k = 0;
  for (const Tariff& tariff : list) {
    tariffs.names[k] = tariff.name;
    tariffs.prices[k] = tariff.price;
    ++k;
  }
  return tariffs;
}

struct PackageCase {
  const char* what;
  ShowTariffs tariffs;
  int failures;
  std::string out;
};

TEST(ReportPackageTariffs, NamesTheTariffsEachPackageTakesOrThatNoneDoes) {
  const std::string ok = "<10>INFO:   ";
  const std::string end = "\n<15>";
  const std::string none = "<12>ERROR:   ";
  const std::vector<PackageCase> cases = {
      {"the demo show",
       tariffsOf({{"Tarif Normal", 25},
                  {"Tarif Réduit étudiant", 18},
                  {"Tarif Enfant", 12},
                  {"Wix RS", 11}}),
       2,
       ok +
           "Spectacle Uniquement : tarif 1 [Tarif Normal] à 25.00, tarif 2 [Tarif Réduit étudiant] "
           "à 18.00" +
           end + ok + "Repas + Spectacle : tarif 4 [Wix RS] à 11.00" + end + none +
           "Formule Tamarou : aucun tarif ne le prend (il faut [Wix RS ZVK] à 11.00)" + end + none +
           "Formule Ondrelle : aucun tarif ne le prend (il faut [Wix RS QZW] à 11.00)" + end + ok +
           "Enfant - 12 Ans : tarif 1 [Tarif Normal] à 25.00, tarif 2 [Tarif Réduit étudiant] à "
           "18.00, "
           "tarif 3 [Tarif Enfant] à 12.00" +
           end + ok + "Enfant - 12 Ans Repas + Spectacle : tarif 3 [Tarif Enfant] à 12.00" + end},
      // The shop's price text loses its decimals, so 25.50 is never reached;
      // a meal tariff must cost exactly 11; the highest of two equal tariffs
      // takes every part; a tariff without a price takes nothing.
      {"prices that no part reaches",
       tariffsOf({{"Tarif Normal", 25.5},
                  {"Wix RS ZVK", 12},
                  {"Wix Adulte", 20},
                  {"Tarif Enfant", NAN},
                  {"Wix RS QZW", 11},
                  {"Wix Adulte", 20}}),
       4,
       ok + "Spectacle Uniquement : tarif 6 [Wix Adulte] à 20.00" + end + none +
           "Repas + Spectacle : aucun tarif ne le prend (il faut [Wix RS] à 11.00)" + end + none +
           "Formule Tamarou : aucun tarif ne le prend (il faut [Wix RS ZVK] à 11.00)" + end + ok +
           "Formule Ondrelle : tarif 5 [Wix RS QZW] à 11.00" + end + none +
           "Enfant - 12 Ans : aucun tarif ne le prend (il faut [Wix Enfant], [Tarif Enfant], "
           "[Tarif Normal], [Wix Spectacle] ou [Tarif Réduit...] à un prix sans centimes)" +
           end + none +
           "Enfant - 12 Ans Repas + Spectacle : aucun tarif ne le prend (il faut [Tarif Enfant] à "
           "un "
           "prix sans centimes)" +
           end},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFakeEnv env;
    Verdicts verdicts;
    reportPackageTariffs(c.tariffs, verdicts);
    EXPECT_EQ(verdicts.failures, c.failures);
    EXPECT_EQ(env.fake.out, c.out);
  }
}

TEST(ReportPackageTariffs, UsesThePackageTextsThatTheImportKnows) {
  ScopedFakeEnv env;
  Verdicts verdicts;
  reportPackageTariffs(ShowTariffs{}, verdicts);
  std::vector<std::string> packages;
  size_t at = 0;
  while ((at = env.fake.out.find("ERROR:   ", at)) != std::string::npos) {
    at += 9;
    packages.push_back(env.fake.out.substr(at, env.fake.out.find(" : ", at) - at));
  }
  ASSERT_EQ(packages.size(), 6u);
  for (size_t n = 0; n < packages.size(); ++n) {
    EXPECT_EQ(packageOf(packages[n]), kPackageRules[n].package) << packages[n];
  }
}

// A show row as the show table holds it, with one tariff: "Tarif Enfant" at
// 12, which takes only the two child packages.
FakeRow showRow(int32_t id, double date, bool deleted) {
  FakeRow row = {{"showid", id}, {"date", OleDate{date}}, {"deleted", YesNo{deleted}}};
  for (int k = 1; k <= schema::kTariffCount; ++k) {
    row.emplace_back(schema::tariffNameColumn(k),
                     k == 1 ? FieldValue{std::string("Tarif Enfant")} : FieldValue{});
    row.emplace_back(schema::tariffPriceColumn(k),
                     k == 1 ? FieldValue{Currency{120000}} : FieldValue{});
  }
  return row;
}

TEST(ComingShows, ReportsTheLiveShowsOfTheComingDaysByDateWithWhatKeepsOrdersFromThem) {
  ScopedFakeEnv env;
  CalendarFields fields;
  fields.year = 2024;
  fields.month = 11;
  fields.day = 12;
  fields.hour = 18;
  OleDate now;
  ASSERT_TRUE(fieldsToValue(fields, &now.value));
  const double evening = 2.5 / 24;  // 20:30, from 18:00
  FakeBoxOfficeDb db;
  db.show = {
      showRow(9, now.value + 3 + evening, false),
      showRow(2, now.value - 1 + evening, false),                 // past
      showRow(5, now.value + 1 + evening, true),                  // deleted
      showRow(4, now.value + 3 + evening, false),                 // same moment as 9
      showRow(6, now.value + kCheckedDays + 1, false),            // too far
      showRow(7, now.value + 1 + evening + 15.0 / 86400, false),  // 20:30:15
  };
  const std::vector<CheckedShow> shows = comingShows(db, now);
  std::vector<int32_t> ids;
  for (const CheckedShow& show : shows) ids.push_back(show.showId);
  EXPECT_EQ(ids, (std::vector<int32_t>{7, 4, 9}));
  EXPECT_EQ(shows[0].tariffs.names[0], "Tarif Enfant");
  EXPECT_EQ(shows[0].tariffs.prices[0], 12.0);
  EXPECT_TRUE(std::isnan(shows[0].tariffs.prices[1]));
  EXPECT_EQ(db.openRecordsets, 0);

  // Each show misses four packages; 7 has seconds, 4 and 9 share a moment.
  Verdicts verdicts;
  reportShows(shows, verdicts);
  EXPECT_EQ(verdicts.failures, 3 * 4 + 1 + 2);
  const std::string& out = env.fake.out;
  const std::string sameMoment =
      "<12>ERROR:   un autre spectacle a la même date et heure : aucune commande de "
      "cette séance ne sera enregistrée\n";
  size_t at = 0;
  for (const std::string& line :
       {std::string("Spectacle 7 du 13/11/2024 à 20H30 :\n"),
        std::string("<12>ERROR:   l'heure du spectacle a des secondes (20:30:15) : "
                    "aucune commande ne le trouvera\n"),
        std::string("<10>INFO:   Enfant - 12 Ans : tarif 1 [Tarif Enfant] à 12.00\n"),
        std::string("Spectacle 4 du 15/11/2024 à 20H30 :\n"), sameMoment,
        std::string("Spectacle 9 du 15/11/2024 à 20H30 :\n"), sameMoment}) {
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << out;
  }
}

}  // namespace
}  // namespace orbiloge

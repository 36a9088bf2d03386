#include "driver/package_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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
       tariffsOf({{"Tarif Normal", 25}, {"Tarif Réduit étudiant", 18}, {"Tarif Enfant", 12}, {"Wix RS", 11}}),
       2,
       ok + "Spectacle Uniquement : tarif 1 [Tarif Normal] à 25.00, tarif 2 [Tarif Réduit étudiant] à 18.00" + end +
           ok + "Repas + Spectacle : tarif 4 [Wix RS] à 11.00" + end +
           none + "Formule Tamarou : aucun tarif ne le prend (il faut [Wix RS ZVK] à 11.00)" + end +
           none + "Formule Ondrelle : aucun tarif ne le prend (il faut [Wix RS QZW] à 11.00)" + end +
           ok + "Enfant - 12 Ans : tarif 1 [Tarif Normal] à 25.00, tarif 2 [Tarif Réduit étudiant] à 18.00, "
                "tarif 3 [Tarif Enfant] à 12.00" + end +
           ok + "Enfant - 12 Ans Repas + Spectacle : tarif 3 [Tarif Enfant] à 12.00" + end},
      // The shop's price text loses its decimals, so 25.50 is never reached;
      // a meal tariff must cost exactly 11; the highest of two equal tariffs
      // takes every part; a tariff without a price takes nothing.
      {"prices that no part reaches",
       tariffsOf({{"Tarif Normal", 25.5}, {"Wix RS ZVK", 12}, {"Wix Adulte", 20}, {"Tarif Enfant", NAN},
                  {"Wix RS QZW", 11}, {"Wix Adulte", 20}}),
       4,
       ok + "Spectacle Uniquement : tarif 6 [Wix Adulte] à 20.00" + end +
           none + "Repas + Spectacle : aucun tarif ne le prend (il faut [Wix RS] à 11.00)" + end +
           none + "Formule Tamarou : aucun tarif ne le prend (il faut [Wix RS ZVK] à 11.00)" + end +
           ok + "Formule Ondrelle : tarif 5 [Wix RS QZW] à 11.00" + end +
           none + "Enfant - 12 Ans : aucun tarif ne le prend (il faut [Wix Enfant], [Tarif Enfant], "
                  "[Tarif Normal], [Wix Spectacle] ou [Tarif Réduit...] à un prix sans centimes)" + end +
           none + "Enfant - 12 Ans Repas + Spectacle : aucun tarif ne le prend (il faut [Tarif Enfant] à un "
                  "prix sans centimes)" + end},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFakeEnv env;
    EXPECT_EQ(reportPackageTariffs(c.tariffs), c.failures);
    EXPECT_EQ(env.fake.out, c.out);
  }
}

TEST(ReportPackageTariffs, UsesThePackageTextsThatTheImportKnows) {
  ScopedFakeEnv env;
  reportPackageTariffs(ShowTariffs{});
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

}  // namespace
}  // namespace orbiloge

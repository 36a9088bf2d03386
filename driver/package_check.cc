#include "driver/package_check.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/schema.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// The part prices worth trying for `rule`: each tariff's own price as the
// shop's price text is read, without its decimals. A package at a fixed price
// does not look at the part's price.
std::vector<double> partPricesToTry(const PackageRule& rule, const ShowTariffs& tariffs) {
  if (rule.fixedPrice) return {0.0};
  std::vector<double> partPrices;
  for (double price : tariffs.prices) {
    if (std::isfinite(price) && std::fabs(price) < 2147483648.0) {
      partPrices.push_back(std::trunc(price));
    }
  }
  return partPrices;
}

// The numbers of the tariffs that take a part of `rule`, ascending.
std::vector<int> takingTariffs(const PackageRule& rule, const ShowTariffs& tariffs) {
  std::vector<int> taken;
  for (double partPrice : partPricesToTry(rule, tariffs)) {
    double unitPrice = 0.0;
    const int k = matchTariff(rule.package, tariffs, partPrice, &unitPrice);
    if (k != 0 && std::find(taken.begin(), taken.end(), k) == taken.end()) taken.push_back(k);
  }
  std::sort(taken.begin(), taken.end());
  return taken;
}

}  // namespace

std::vector<CheckedShow> comingShows(BoxOfficeDb& db, OleDate now) {
  const double last = plusDays(now, kCheckedDays).value;
  std::vector<CheckedShow> shows;
  std::unique_ptr<Recordset> rows = db.openDynaset(schema::kShowTariffsQuery);
  while (!rows->isEOF()) {
    const FieldValue date = rows->getField("date");
    const OleDate* when = std::get_if<OleDate>(&date);
    if (isLiveShow(*rows) && when != nullptr && when->value >= now.value && when->value <= last) {
      shows.push_back(CheckedShow{showIdOf(*rows), *when, readShowTariffs(*rows)});
    }
    rows->moveNext();
  }
  rows->close();
  std::stable_sort(shows.begin(), shows.end(), [](const CheckedShow& a, const CheckedShow& b) {
    return a.date.value < b.date.value || (a.date.value == b.date.value && a.showId < b.showId);
  });
  return shows;
}

void reportShows(const std::vector<CheckedShow>& shows, Verdicts& verdicts) {
  for (size_t n = 0; n < shows.size(); ++n) {
    const CheckedShow& show = shows[n];
    writeText(format("Spectacle %d du %02d/%02d/%04d à %02dH%02d :\n", show.showId, day(show.date),
                     month(show.date), year(show.date), hour(show.date), minute(show.date)));
    // The show query asks for the date to the minute with 0 seconds, and
    // more than one live show at that moment books none.
    if (second(show.date) != 0) {
      verdicts.fails(
          format("  l'heure du spectacle a des secondes (%02d:%02d:%02d) : aucune commande "
                 "ne le trouvera",
                 hour(show.date), minute(show.date), second(show.date)));
    }
    const bool sameMoment = (n > 0 && shows[n - 1].date.value == show.date.value) ||
                            (n + 1 < shows.size() && shows[n + 1].date.value == show.date.value);
    if (sameMoment) {
      verdicts.fails(
          "  un autre spectacle a la même date et heure : aucune commande de cette séance "
          "ne sera enregistrée");
    }
    reportPackageTariffs(show.tariffs, verdicts);
  }
}

void reportPackageTariffs(const ShowTariffs& tariffs, Verdicts& verdicts) {
  for (const PackageRule& rule : kPackageRules) {
    const std::vector<int> taken = takingTariffs(rule, tariffs);
    if (taken.empty()) {
      verdicts.fails(format("  %s : aucun tarif ne le prend (il faut %s)",
                            std::string(rule.text).c_str(), std::string(rule.needs).c_str()));
      continue;
    }
    std::string list;
    for (int k : taken) {
      if (!list.empty()) list += ", ";
      list +=
          format("tarif %d [%s] à %.2f", k, tariffs.names[k - 1].c_str(), tariffs.prices[k - 1]);
    }
    verdicts.holds(format("  %s : %s", std::string(rule.text).c_str(), list.c_str()));
  }
}

}  // namespace orbiloge

// Finds a group's show and maps its packages onto the show's tariffs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/grouping.h"
#include "import/import_report.h"
#include "platform/box_office_db.h"

namespace orbiloge {

struct ShowTariffs {
  std::array<std::string, 14> names;  // a null name is empty
  std::array<double, 14> prices{};    // in currency units
};

// A tariff's price cell holding a text that reads as no amount.
struct UnreadablePrice {
  int32_t showId = 0;
  int tariff = 0;    // 1..14
  std::string text;  // the cell as stored
};

struct ShowLookup {
  int32_t liveRows = 0;
  int32_t showId = -1;
  ShowTariffs tariffs;
  // The unreadable price cells of the live rows: each leaves its own tariff
  // without a price instead of making the show unreadable.
  std::vector<UnreadablePrice> unreadablePrices;
};

struct GroupPricing {
  // Index = tariff number - 1. Counts stop at INT32_MAX, far above any
  // reservation's limit, rather than overflow.
  std::array<int32_t, 14> seats{};
  int32_t totalSeats = 0;
  double amount = 0.0;
};

// The packages the shop sells. Each takes a tariff of its own on the show
// it books; kPackageRules says which.
enum class Package {
  kShowOnly,
  kMealAndShow,
  kTamarou,
  kOndrelle,
  kChild,
  kChildMealAndShow,
};

// What makes a tariff (name, price) carry a part of a package.
struct PackageRule {
  Package package;
  // The package as the shop's line item names it, whole and case-sensitive.
  std::string_view text;
  // The tariff names that carry it; the unused places are empty.
  std::array<std::string_view, 4> tariffNames;
  // Whether any tariff name that begins with the 12 characters "Tarif Réduit"
  // carries it too.
  bool anyReducedTariff;
  // The price a carrying tariff must have, which is then each seat's price
  // whatever the part's own price. Without it, the tariff's price must equal
  // the part's.
  std::optional<double> fixedPrice;
  // The same rule in the words of the setup check, for the line that says
  // no tariff of a show carries the package.
  std::string_view needs;
};

// Every package, in the order of Package.
inline constexpr PackageRule kPackageRules[] = {
    {Package::kShowOnly,
     "Spectacle Uniquement",
     {"Wix Spectacle", "Wix Adulte", "Wix Enfant", "Tarif Normal"},
     true,
     std::nullopt,
     "[Wix Spectacle], [Wix Adulte], [Wix Enfant], [Tarif Normal] ou [Tarif Réduit...] à un prix "
     "sans centimes"},
    {Package::kMealAndShow, "Repas + Spectacle", {"Wix RS"}, false, 11.0, "[Wix RS] à 11.00"},
    {Package::kTamarou, "Formule Tamarou", {"Wix RS ZVK"}, false, 11.0, "[Wix RS ZVK] à 11.00"},
    {Package::kOndrelle, "Formule Ondrelle", {"Wix RS QZW"}, false, 11.0, "[Wix RS QZW] à 11.00"},
    {Package::kChild,
     "Enfant - 12 Ans",
     {"Wix Enfant", "Tarif Enfant", "Tarif Normal", "Wix Spectacle"},
     true,
     std::nullopt,
     "[Wix Enfant], [Tarif Enfant], [Tarif Normal], [Wix Spectacle] ou [Tarif Réduit...] à un prix "
     "sans centimes"},
    {Package::kChildMealAndShow,
     "Enfant - 12 Ans Repas + Spectacle",
     {"Tarif Enfant"},
     false,
     std::nullopt,
     "[Tarif Enfant] à un prix sans centimes"},
};

constexpr const PackageRule& packageRule(Package package) {
  return kPackageRules[static_cast<int>(package)];
}

// The package a line item's text names, or none for a text the shop does not
// sell.
std::optional<Package> packageOf(std::string_view text);

// The tariff (1..14) that a part of `package` priced `partPrice` takes on a
// show with `tariffs`, or 0 when none does; when several fit, the highest
// number wins. Sets *unitPrice to what each seat of the part counts for when
// one is found. Prints nothing, so that the setup check can ask it of every
// show.
int matchTariff(Package package, const ShowTariffs& tariffs, double partPrice, double* unitPrice);

// The current row of a show query: whether it is live (its deleted flag
// neither set nor true), its id (0 when it has none: a live row without an id
// still names one show) and its tariffs. A tariff without a price reads as NaN,
// which equals nothing, so such a tariff carries no package. A price cell
// holding a text that reads as no amount throws DbError, as any cell that
// cannot be read, unless `unreadable` is given: its tariff is then left
// without a price and the cell added there, with the row's id.
bool isLiveShow(Recordset& row);
int32_t showIdOf(Recordset& row);
ShowTariffs readShowTariffs(Recordset& row, std::vector<UnreadablePrice>* unreadable = nullptr);

// The live shows of the performance `key` in table show, printing nothing.
// A mistyped price leaves only its tariff unusable (unreadablePrices).
// Engine failures propagate as DbError.
ShowLookup readShow(BoxOfficeDb& db, const PerformanceKey& key);

// Reports each of the lookup's unreadable prices in red, naming its show, its
// text and its column.
void reportUnreadablePrices(const ShowLookup& lookup, const ImportReport& report);

// Reports, for the group of `orderNumber` whose performance is `key`, the
// error for no live show and for more than one; nothing for exactly one.
void reportShowLookup(const ShowLookup& lookup, const PerformanceKey& key, uint32_t orderNumber,
                      const ImportReport& report);

// readShow, then reportUnreadablePrices and reportShowLookup.
ShowLookup lookUpShow(BoxOfficeDb& db, const PerformanceKey& key, uint32_t orderNumber,
                      const ImportReport& report);

// Prices the group's pieces (pricedParts). Reports the errors for unknown
// packages and pieces without a tariff.
GroupPricing priceGroup(const PerformanceGroup& group, const ShowTariffs& tariffs,
                        uint32_t orderNumber, const ImportReport& report);

}  // namespace orbiloge

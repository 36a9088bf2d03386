/*
 * Finds the live show for a performance in the box-office database, reads its numbered tariffs,
 * and prices a group's ordered parts against them. lookUpShow reads every matching row and keeps
 * the id and tariffs of the last live one. It then reports unreadable prices and any count of live
 * rows other than one. priceGroup first maps each part's package text to a Package and gives up if
 * any is unknown. It then matches each part to a tariff number by name and price, and adds the
 * part's seats and amount to that tariff's totals.
 */
#include "import/show_pricing.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "platform/schema.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

// "Tarif Réduit" followed by anything: its first 12 characters, not bytes.
bool beginsWithTarifReduit(const std::string& name) {
  // The length is checked first, since a name under 12 characters cannot begin with the prefix.
  return characterCount(name) >= 12 && firstCharacters(name, 12) == "Tarif Réduit";
}

// Whether tariff (name, price) carries a part of `rule` whose price text
// reads `partPrice`; sets the unit price each seat counts for.
bool tariffTakes(const PackageRule& rule, const std::string& name, double price, double partPrice,
                 double* unitPrice) {
  const bool nameFits =
      std::find(rule.tariffNames.begin(), rule.tariffNames.end(), name) != rule.tariffNames.end() ||
      (rule.anyReducedTariff && beginsWithTarifReduit(name));
  // An empty name matches an unused place of the list, and carries nothing.
  if (name.empty() || !nameFits) return false;
  // Exact equality on purpose: prices are whole amounts on both sides.
  const double wanted = rule.fixedPrice.value_or(partPrice);
  // A NaN price, from an unreadable column, never compares equal, so such a tariff never matches.
  if (price != wanted) return false;
  *unitPrice = price;
  return true;
}

bool isTrue(const FieldValue& value) {
  if (const YesNo* yesNo = std::get_if<YesNo>(&value)) return yesNo->value;
  if (const int32_t* number = std::get_if<int32_t>(&value)) return *number != 0;
  return false;  // null: not deleted
}

}  // namespace

std::optional<Package> packageOf(std::string_view text) {
  for (const PackageRule& rule : kPackageRules) {
    // Compared exactly, with no case folding or trimming.
    if (text == rule.text) return rule.package;
  }
  return std::nullopt;
}

// Tariffs run from 1 to schema::kTariffCount; 0 means no match, and unitPrice is left untouched in
// that case.
int matchTariff(Package package, const ShowTariffs& tariffs, double partPrice, double* unitPrice) {
  const PackageRule& rule = packageRule(package);
  int match = 0;
  for (int k = 1; k <= schema::kTariffCount; ++k) {
    double candidate = 0.0;
    if (tariffTakes(rule, tariffs.names[k - 1], tariffs.prices[k - 1], partPrice, &candidate)) {
      match = k;  // no early exit: the highest tariff number wins
      *unitPrice = candidate;
    }
  }
  return match;
}

bool isLiveShow(Recordset& row) { return !isTrue(row.getField("deleted")); }

// A missing or non-integer showid gives 0.
int32_t showIdOf(Recordset& row) {
  const FieldValue id = row.getField("showid");
  const int32_t* idValue = std::get_if<int32_t>(&id);
  return idValue ? *idValue : 0;
}

ShowTariffs readShowTariffs(Recordset& row, std::vector<UnreadablePrice>* unreadable) {
  ShowTariffs tariffs;
  for (int k = 1; k <= schema::kTariffCount; ++k) {
    const FieldValue name = row.getField(schema::tariffNameColumn(k));
    const std::string* nameText = std::get_if<std::string>(&name);
    tariffs.names[k - 1] = nameText ? *nameText : std::string();
    const std::string column = schema::tariffPriceColumn(k);
    // With a list, prices go through readCurrency, and any text result is recorded as unreadable.
    const FieldValue price = unreadable ? row.readCurrency(column) : row.getField(column);
    if (const std::string* text = std::get_if<std::string>(&price))
      unreadable->push_back(UnreadablePrice{showIdOf(row), k, *text});
    const Currency* priceValue = std::get_if<Currency>(&price);
    // Currency is kept in ten-thousandths: 125000 becomes 12.5; any value that is not a Currency
    // becomes NaN.
    tariffs.prices[k - 1] = priceValue ? static_cast<double>(priceValue->tenThousandths) / 10000.0
                                       : std::numeric_limits<double>::quiet_NaN();
  }
  return tariffs;
}

ShowLookup readShow(BoxOfficeDb& db, const PerformanceKey& key) {
  ShowLookup lookup;
  std::unique_ptr<Recordset> rows = db.openDynaset(schema::showQuery(key));
  // Deleted rows are read but not counted.
  while (!rows->isEOF()) {
    if (isLiveShow(*rows)) {
      ++lookup.liveRows;
      // With several live rows, the last one read supplies the id and tariffs; liveRows lets the
      // caller report the ambiguity.
      lookup.showId = showIdOf(*rows);
      lookup.tariffs = readShowTariffs(*rows, &lookup.unreadablePrices);
    }
    rows->moveNext();
  }
  rows->close();
  return lookup;
}

void reportUnreadablePrices(const ShowLookup& lookup, const ImportReport& report) {
  for (const UnreadablePrice& price : lookup.unreadablePrices) {
    report.error(
        format("ERROR: spectacle %d : prix illisible [%s] dans la colonne %s : ce tarif "
               "est ignoré\n",
               price.showId, price.text.c_str(), schema::tariffPriceColumn(price.tariff).c_str()));
  }
}

void reportShowLookup(const ShowLookup& lookup, const PerformanceKey& key, uint32_t orderNumber,
                      const ImportReport& report) {
  // Exactly one live row is the only case reported as neither missing nor ambiguous.
  if (lookup.liveRows == 0) {
    report.orderError(
        orderNumber,
        format("ERROR:[commande Wix [%u] pas de spectacle trouvé à la date/heure suivante: "
               "%s]\n",
               orderNumber, key.c_str()));
  } else if (lookup.liveRows > 1) {
    report.orderError(orderNumber,
                      format("ERROR[commande Wix [%u] : plus d'un spectacle trouvé à la date/heure "
                             "suivante: %s]\n",
                             orderNumber, key.c_str()));
  }
}

ShowLookup lookUpShow(BoxOfficeDb& db, const PerformanceKey& key, uint32_t orderNumber,
                      const ImportReport& report) {
  ShowLookup lookup = readShow(db, key);
  reportUnreadablePrices(lookup, report);
  // Unreadable prices are reported first, then a missing or duplicated show.
  reportShowLookup(lookup, key, orderNumber, report);
  return lookup;
}

GroupPricing priceGroup(const PerformanceGroup& group, const ShowTariffs& tariffs,
                        uint32_t orderNumber, const ImportReport& report) {
  GroupPricing pricing;
  const std::vector<PricedPart> parts = pricedParts(group);

  // Every part is classified before any is priced, so that one unknown
  // package leaves the whole group unpriced.
  std::vector<std::optional<Package>> codes(parts.size());
  bool unknownPackage = false;
  for (size_t l = 0; l < parts.size(); ++l) {
    codes[l] = packageOf(parts[l].package);
    if (!codes[l]) {
      report.orderError(orderNumber,
                        format("ERROR: formule [%s] inconnue dans la commande Wix [%u]\n",
                               std::string(parts[l].package).c_str(), orderNumber));
      unknownPackage = true;
    }
  }
  if (unknownPackage) return pricing;

  // Quantities are whole numbers of seats (0 for one that is not), but a
  // group may have any number of them: the counts stop at INT32_MAX rather
  // than wrap round to a small or negative count.
  auto cappedAdd = [](int32_t a, int32_t b) {
    // Worked: INT32_MAX plus 1, computed in 64 bits, clamps back to INT32_MAX; negative sums are
    // clamped at INT32_MIN.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
  };
  for (size_t l = 0; l < parts.size(); ++l) {
    const double partPrice = static_cast<double>(leadingInt(parts[l].price));
    double unitPrice = 0.0;
    const int match = matchTariff(*codes[l], tariffs, partPrice, &unitPrice);
    if (match == 0) {
      report.orderError(
          orderNumber,
          format("ERROR[commande wix [%u] tarif '%s' montant '%g' introuvable dans le "
                 "spectacle se jouant le: %s]\n",
                 orderNumber, std::string(parts[l].package).c_str(), partPrice, group.key.c_str()));
      // A part with no matching tariff is reported and skipped; the group's other parts are still
      // priced.
      continue;
    }
    const int32_t seats = parts[l].quantity;
    pricing.seats[match - 1] = cappedAdd(pricing.seats[match - 1], seats);
    pricing.totalSeats = cappedAdd(pricing.totalSeats, seats);
    // The amount uses the matched tariff's price, e.g. 3 seats at 12 add 36.
    pricing.amount += static_cast<double>(seats) * unitPrice;
  }
  return pricing;
}

}  // namespace orbiloge

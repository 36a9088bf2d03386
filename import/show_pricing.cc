#include "import/show_pricing.h"

#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "platform/console.h"
#include "platform/schema.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

constexpr const char* kFormuleTexts[] = {
    "Spectacle Uniquement",               // 0
    "Repas + Spectacle",                  // 1
    "Formule Tamarou",                    // 2
    "Formule Ondrelle",                   // 3
    "Enfant - 12 Ans",                    // 4
    "Enfant - 12 Ans Repas + Spectacle",  // 5
};

// "Tarif Réduit" followed by anything: its first 12 characters, not bytes.
bool beginsWithTarifReduit(const std::string& name) {
  return characterCount(name) >= 12 && firstCharacters(name, 12) == "Tarif Réduit";
}

bool isAnyOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// Whether tariff (name, price) carries a part of class `code` whose price
// text reads `partPrice`; sets the unit price each seat counts for.
bool tariffTakes(int code, const std::string& name, double price, double partPrice,
                 double* unitPrice) {
  bool nameFits = false;
  bool fixedEleven = false;
  switch (code) {
    case 0:
      nameFits = isAnyOf(name, {"Wix Spectacle", "Wix Adulte", "Wix Enfant", "Tarif Normal"}) ||
                 beginsWithTarifReduit(name);
      break;
    case 1:
      nameFits = name == "Wix RS";
      fixedEleven = true;
      break;
    case 2:
      nameFits = name == "Wix RS ZVK";
      fixedEleven = true;
      break;
    case 3:
      nameFits = name == "Wix RS QZW";
      fixedEleven = true;
      break;
    case 4:
      nameFits = isAnyOf(name, {"Wix Enfant", "Tarif Enfant", "Tarif Normal", "Wix Spectacle"}) ||
                 beginsWithTarifReduit(name);
      break;
    case 5:
      nameFits = name == "Tarif Enfant";
      break;
    default:
      return false;
  }
  if (!nameFits) return false;
  // Exact equality on purpose: prices are whole amounts on both sides.
  if (fixedEleven) {
    if (price != 11.0) return false;
    *unitPrice = 11.0;
    return true;
  }
  if (price != partPrice) return false;
  *unitPrice = price;
  return true;
}

bool isTrue(const FieldValue& value) {
  if (const YesNo* yesNo = std::get_if<YesNo>(&value)) return yesNo->value;
  if (const int32_t* number = std::get_if<int32_t>(&value)) return *number != 0;
  return false;  // null: not deleted
}

}  // namespace

int formuleCode(std::string_view package) {
  for (int code = 0; code < 6; ++code) {
    if (package == kFormuleTexts[code]) return code;
  }
  return -1;
}

int matchTariff(int code, const ShowTariffs& tariffs, double partPrice, double* unitPrice) {
  int match = 0;
  for (int k = 1; k <= schema::kTariffCount; ++k) {
    double candidate = 0.0;
    if (tariffTakes(code, tariffs.names[k - 1], tariffs.prices[k - 1], partPrice, &candidate)) {
      match = k;  // no early exit: the highest tariff number wins
      *unitPrice = candidate;
    }
  }
  return match;
}

ShowLookup lookUpShow(BoxOfficeDb& db, const PerformanceKey& key, uint32_t orderNumber) {
  ShowLookup lookup;
  std::unique_ptr<Recordset> rows = db.openDynaset(schema::showQuery(key));
  while (!rows->isEOF()) {
    if (!isTrue(rows->getField("deleted"))) {
      ++lookup.liveRows;
      const FieldValue id = rows->getField("showid");
      const int32_t* idValue = std::get_if<int32_t>(&id);
      // A live row without an id still names one show; it books on id 0.
      lookup.showId = idValue ? *idValue : 0;
      for (int k = 1; k <= schema::kTariffCount; ++k) {
        const FieldValue name = rows->getField(schema::tariffNameColumn(k));
        const std::string* nameText = std::get_if<std::string>(&name);
        lookup.tariffs.names[k - 1] = nameText ? *nameText : std::string();
        const FieldValue price = rows->getField(schema::tariffPriceColumn(k));
        const Currency* priceValue = std::get_if<Currency>(&price);
        // A tariff without a price can carry no package: NaN equals nothing,
        // not even the 11.0 of the meal packages.
        lookup.tariffs.prices[k - 1] = priceValue
                                           ? static_cast<double>(priceValue->tenThousandths) / 10000.0
                                           : std::numeric_limits<double>::quiet_NaN();
      }
    }
    rows->moveNext();
  }
  rows->close();

  if (lookup.liveRows == 0) {
    writeColoured(kAttrError,
                  format("ERROR:[commande Wix [%u] pas de spectacle trouvé à la date/heure suivante: "
                         "%s]\n",
                         orderNumber, key.c_str()));
  } else if (lookup.liveRows > 1) {
    writeColoured(kAttrError,
                  format("ERROR[commande Wix [%u] : plus d'un spectacle trouvé à la date/heure "
                         "suivante: %s]\n",
                         orderNumber, key.c_str()));
  }
  return lookup;
}

GroupPricing priceGroup(const PerformanceGroup& group, const ShowTariffs& tariffs,
                        uint32_t orderNumber) {
  GroupPricing pricing;
  const std::vector<PricedPart> parts = pricedParts(group);

  // Every part is classified before any is priced, so that one unknown
  // package leaves the whole group unpriced.
  std::vector<int> codes(parts.size(), -1);
  bool unknownPackage = false;
  for (size_t l = 0; l < parts.size(); ++l) {
    codes[l] = formuleCode(parts[l].package);
    if (codes[l] < 0) {
      writeColoured(kAttrError, format("ERROR: formule [%s] inconnue dans la commande Wix [%u]\n",
                                       std::string(parts[l].package).c_str(), orderNumber));
      unknownPackage = true;
    }
  }
  if (unknownPackage) return pricing;

  // Seat counts add up with two's complement wrap-around: quantities come
  // from outside and must not overflow into undefined behaviour.
  auto wrappingAdd = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  };
  for (size_t l = 0; l < parts.size(); ++l) {
    const double partPrice = static_cast<double>(leadingInt(parts[l].price));
    double unitPrice = 0.0;
    const int match = matchTariff(codes[l], tariffs, partPrice, &unitPrice);
    if (match == 0) {
      writeColoured(kAttrError,
                    format("ERROR[commande wix [%u] tarif '%s' montant '%g' introuvable dans le "
                           "spectacle se jouant le: %s]\n",
                           orderNumber, std::string(parts[l].package).c_str(), partPrice,
                           group.key.c_str()));
      continue;
    }
    const int32_t seats = parts[l].quantity;
    pricing.seats[match - 1] = wrappingAdd(pricing.seats[match - 1], seats);
    pricing.totalSeats = wrappingAdd(pricing.totalSeats, seats);
    pricing.amount += static_cast<double>(seats) * unitPrice;
  }
  return pricing;
}

}  // namespace orbiloge

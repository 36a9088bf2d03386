// Finds a group's show and maps its packages onto the show's tariffs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/grouping.h"
#include "platform/box_office_db.h"

namespace orbiloge {

struct ShowTariffs {
  std::array<std::string, 14> names;  // a null name is empty
  std::array<double, 14> prices{};    // in currency units
};

struct ShowLookup {
  int32_t liveRows = 0;
  int32_t showId = -1;
  ShowTariffs tariffs;
};

struct GroupPricing {
  std::array<int32_t, 14> seats{};  // index = tariff number - 1
  int32_t totalSeats = 0;
  double amount = 0.0;
};

// -1 for an unknown package text, else 0..5.
int formuleCode(std::string_view package);

// The tariff (1..14) that a part of package class `code` (0..5) priced
// `partPrice` takes on a show with `tariffs`, or 0 when none does; when
// several fit, the highest number wins. Sets *unitPrice to what each seat of
// the part counts for when one is found. Prints nothing, so that the setup
// check can ask it of every show.
int matchTariff(int code, const ShowTariffs& tariffs, double partPrice, double* unitPrice);

// Prints the error for no live show and for more than one. Engine failures
// propagate as DbError.
ShowLookup lookUpShow(BoxOfficeDb& db, const PerformanceKey& key, uint32_t orderNumber);

// Prices the group's pieces (pricedParts). Prints the errors for unknown
// packages and pieces without a tariff.
GroupPricing priceGroup(const PerformanceGroup& group, const ShowTariffs& tariffs,
                        uint32_t orderNumber);

}  // namespace orbiloge

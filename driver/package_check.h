// The tariff part of the setup check: which tariff each package will take on
// the coming shows, read from the show table.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/verdicts.h"
#include "import/show_pricing.h"
#include "platform/box_office_db.h"
#include "platform/ole_date.h"

namespace orbiloge {

// Shows dated from now to this many days ahead have their tariffs checked.
constexpr int kCheckedDays = 60;

struct CheckedShow {
  int32_t showId = 0;
  OleDate date;
  ShowTariffs tariffs;
};

// The live shows dated from `now` to kCheckedDays days later, by date, then
// by id. Engine failures propagate as DbError.
std::vector<CheckedShow> comingShows(BoxOfficeDb& db, OleDate now);

// Prints, for each of `shows` in turn, its id and date, in red what keeps
// the import from finding it (seconds in its time, another live show at the
// same moment), then its reportPackageTariffs.
void reportShows(const std::vector<CheckedShow>& shows, Verdicts& verdicts);

// Prints, for each of the six packages, the tariffs (number, name and price)
// that a part of it takes on a show with `tariffs` at the show's own prices,
// in green, or in red that no tariff takes it. A part of the packages sold at
// a show price is read as the shop's price text is, without its decimals, so
// a tariff priced 25.50 takes no part.
void reportPackageTariffs(const ShowTariffs& tariffs, Verdicts& verdicts);

}  // namespace orbiloge

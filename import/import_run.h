// One import run: the paid orders of one window's document turned into
// reservations, with one database connection for the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "feed/order_document.h"
#include "platform/box_office_db.h"

namespace orbiloge {

// The most seats one reservation row may carry; far above any real order.
constexpr int32_t kMaxSeatsPerReservation = 100000;

struct ImportCounters {
  uint32_t created = 0;
  uint32_t alreadyPresent = 0;
};

// Never throws: a failure of the database engine, memory exhaustion or an
// out-of-range access ends the run with a "SYSTEM ERROR[...]" line; rows
// stored before it stay. Otherwise prints the window's summary line; after
// it a red error naming `httpStatus` when the answer was no JSON or had no
// "items" array, so that a shop that answers in another shape is not taken
// for one without orders; then a yellow warning when the document's
// "totalCount" exceeds the orders it holds (no further page is asked for).
//
// A paid order whose "number" is not a whole order number is reported in
// red and left out: read atoi-style it could be taken for another order.
//
// With the setting ORBILOGE_DRY_RUN exactly "1" (read once per run) the run
// opens the database read-only and stores nothing: each row it would store
// is printed instead, and counted as if stored.
void importOrders(OrderDocument& document, const std::string& databasePath,
                  const std::string& startStamp, long httpStatus);

// Whether the setting ORBILOGE_DRY_RUN turns the dry run on: exactly "1".
bool dryRunSetting();

// How a run opens its connection; importOrders uses openBoxOfficeDb. The
// opener may throw DbError like any other engine operation.
using DbOpener =
    std::function<std::unique_ptr<BoxOfficeDb>(const std::string& path, const DbOpenOptions& options)>;
void importOrdersWith(OrderDocument& document, const std::string& databasePath,
                      const std::string& startStamp, long httpStatus, const DbOpener& open);

}  // namespace orbiloge

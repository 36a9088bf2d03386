// One import run: the paid orders of one window's document turned into
// reservations, with one database connection for the run.
#pragma once

#include <cstdint>
#include <string>

#include "feed/order_document.h"

namespace orbiloge {

struct ImportCounters {
  uint32_t created = 0;
  uint32_t alreadyPresent = 0;
};

// Never throws: a failure of the database engine, memory exhaustion or an
// out-of-range access ends the run with a "SYSTEM ERROR[...]" line; rows
// stored before it stay. Otherwise prints the window's summary line.
void importOrders(OrderDocument& document, const std::string& databasePath,
                  const std::string& startStamp);

}  // namespace orbiloge

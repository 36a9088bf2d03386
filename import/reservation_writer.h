// Appends exactly one reserve row for a performance group that the presence
// check found without one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feed/order_document.h"
#include "import/import_report.h"
#include "import/presence.h"
#include "import/reserve_fit.h"
#include "import/show_pricing.h"
#include "platform/box_office_db.h"

namespace orbiloge {

// An amount in currency units as stored in reserve.payed: the whole units
// (floor) and then the fraction truncated to ten-thousandths, never rounded
// up. Whole units are taken in 64 bits and the amount is clamped to the
// currency range (NaN counts as 0), so any double converts soundly.
Currency currencyOf(double amount);

// A currency value as staff read it: units, a point and at least two
// decimals, more only when they are not zero ("60.00", "12.3456", "-0.0005").
std::string amountText(Currency amount);

// The line a dry run prints in place of storing a row: "[ESSAI] ", the
// created line without its newline, then what the row would hold (show,
// seats per tariff, amount as it would be stored, key), so that staff can
// check the import before letting it write.
std::string dryRunLine(uint32_t orderNumber, int32_t showId, const GroupPricing& pricing,
                       std::string_view key);

// One reserve row as the writer stores it.
struct ReserveRow {
  // The ExternalCreationKey as stored, its e-mail shortened when the column
  // asked for it.
  std::string key;
  // Every column the writer sets, with its value, in the order it sets them.
  RowFields fields;
};

// The row of group `groupIndex` of `order` (number `orderNumber`) on show
// `showId`, priced `pricing`, dated `written`, with its texts fitted to the
// column sizes `limits` by fitReserveTexts, which reports what it shortens
// or what does not fit. Nothing when the row does not fit: the group is to be
// left out.
std::optional<ReserveRow> reserveRow(uint32_t orderNumber, uint32_t groupIndex,
                                     const OrderRecord& order, int32_t showId,
                                     const GroupPricing& pricing, const ColumnLimits& limits,
                                     OleDate written, const ImportReport& report);

// Begins a new row on `rows`, sets every column of `row` and stores it.
// Engine failures propagate as DbError.
void storeReserveRow(Recordset& rows, const ReserveRow& row);

// What an import run counts: the rows the writer stored (or, in a dry run,
// would have stored), and the groups whose row was there already.
struct ImportCounters {
  uint32_t created = 0;
  uint32_t alreadyPresent = 0;
};

struct ReservationWriter {
  BoxOfficeDb& db;
  PresenceCheck& presence;
  ImportCounters& counters;
  // A dry run stores nothing: the reserve dynaset is never opened, and the
  // append prints dryRunLine instead. The counts and the presence check move
  // as if the row were stored, so that the rest of the run, its summary
  // included, reads exactly as a real one.
  bool dryRun = false;
  // Where the writer's lines are printed.
  ImportReport report{};
  // The reserve dynaset of the group, open from openReserve to the append.
  std::unique_ptr<Recordset> reserve = nullptr;

  // Opens the reserve dynaset; nothing in a dry run. The run opens it as
  // soon as the presence check finds the group without its row, before it
  // prices the group, so that an engine failure on opening ends the run
  // before the group's pricing messages are printed.
  void openReserve();

  // Appends the group's row (opening the reserve dynaset when openReserve
  // has not), stores it, tells the presence check, counts it in created and
  // prints the created line; in a dry run only tells, counts and prints
  // dryRunLine. After either, a row without seats is named in yellow, to be
  // completed in the box-office application. A text longer than its column leaves the group out,
  // reported and not counted, unless shortening the key's e-mail is enough (reserve_fit.h). Engine
  // failures propagate as DbError. Gives the key as stored (or shown, in a
  // dry run), nothing for a group left out.
  std::optional<std::string> append(uint32_t orderNumber, uint32_t groupIndex,
                                    const OrderRecord& order, int32_t showId,
                                    const GroupPricing& pricing);
};

}  // namespace orbiloge

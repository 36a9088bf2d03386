// Decides whether a performance group already has its reservation and, when
// it has none, appends exactly one reserve row for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <set>
#include <vector>

#include "feed/order_document.h"
#include "import/import_run.h"
#include "import/show_pricing.h"
#include "platform/box_office_db.h"

namespace orbiloge {

// "%u [%s]" for group 0, "%u#%u [%s]" for the others: the text in
// reserve.extranalcreated that ties a row to an order and a group. It is the
// program's only record of what it has imported.
std::string externalCreationKey(uint32_t orderNumber, uint32_t groupIndex, std::string_view email);

struct StoredKey {
  uint32_t orderNumber = 0;
  uint32_t groupIndex = 0;
};
// Reads a stored key back: the leading number (atoi), and the number after a
// "#" that stands before the first " [" (0 when there is none), so that an
// e-mail holding "#" never changes the group.
StoredKey readStoredKey(std::string_view key);

// What the presence check keeps of one reserve row: its key read back, and
// the show it books.
struct StoredRow {
  uint32_t orderNumber = 0;
  uint32_t groupIndex = 0;
  bool hasShow = false;  // false when showid is null
  int32_t showId = 0;
  auto operator<=>(const StoredRow&) const = default;
};

// The rows of reserve as the presence check needs them, read once per import
// run on the first group that needs it (keys and shows in one pass), and kept
// up to date with the rows the run appends.
struct PresenceIndex {
  bool loaded = false;
  // The rows read from the table, sorted and without repeats: a box office
  // keeps hundreds of thousands of rows, and one sorted array costs a
  // fraction of the time and memory of a node-based set of the same rows.
  std::vector<StoredRow> stored;
  // The rows this run appended; few.
  std::set<StoredRow> appended;

  // True when the group has its row: a row with its order number and group
  // index; or a row with its order number, a lower group index and the show
  // the group was matched to. Versions that numbered an order's groups
  // without its past performances stored a group under an index lower than
  // its own once an earlier performance of the order had passed; two groups
  // of one order are two performances, hence two shows, so the show tells
  // such a row from another group's.
  bool contains(uint32_t orderNumber, uint32_t groupIndex, int32_t showId) const;
  void add(const StoredRow& row) { appended.insert(row); }
};

// An amount in currency units as stored in reserve.payed: the whole units
// (floor) and then the fraction truncated to ten-thousandths, never rounded
// up. Whole units are taken in 64 bits and the amount is clamped to the
// currency range (NaN counts as 0), so any double converts soundly.
Currency currencyOf(double amount);

// One `digit` per seat joined by ";" ("1;1;1"); empty for 0 seats or less.
// Written whole, however many seats.
std::string seatList(int32_t seats, char digit);

// A currency value as staff read it: units, a point and at least two
// decimals, more only when they are not zero ("60.00", "12.3456", "-0.0005").
std::string amountText(Currency amount);

// The line a dry run prints in place of storing a row: "[ESSAI] ", the
// created line without its newline, then what the row would hold (show,
// seats per tariff, amount as it would be stored, key), so that staff can
// check the import before letting it write.
std::string dryRunLine(uint32_t orderNumber, int32_t showId, const GroupPricing& pricing,
                       std::string_view key);

struct ReservationWriter {
  BoxOfficeDb& db;
  PresenceIndex& presence;
  ImportCounters& counters;
  // A dry run stores nothing: the reserve dynaset is never opened, and the
  // append prints dryRunLine instead. The counts and the run's presence
  // index move as if the row were stored, so that the rest of the run, its
  // summary included, reads exactly as a real one.
  bool dryRun = false;
  // The reserve dynaset of the group, open from a negative presence check
  // to the append.
  std::unique_ptr<Recordset> reserve = nullptr;

  // True when the group, matched to the show `showId`, has its row in
  // reserve (PresenceIndex::contains): counts it in alreadyPresent and warns
  // in verbose mode.
  bool isPresent(uint32_t orderNumber, uint32_t groupIndex, int32_t showId);

  // Appends the group's row, stores it, counts it in created and prints the
  // created line; in a dry run only counts it and prints dryRunLine. A text
  // longer than its column leaves the group out, reported and not counted,
  // unless shortening the key's e-mail is enough (reserve_fit.h). Engine
  // failures propagate as DbError.
  void append(uint32_t orderNumber, uint32_t groupIndex, const OrderRecord& order, int32_t showId,
              const GroupPricing& pricing);
};

}  // namespace orbiloge

/*
 * Builds and parses the keys that tie a reserve row to an order's group, and answers whether a
 * group already has its row. readStoredRows scans the key query once and keeps the rows whose
 * numbers are in range. It also notes each row it reads only in part. IndexedPresence runs that
 * scan on the first question and adds the rows stored since. ShownRows puts a dry run's shown rows
 * on top of another check.
 */
#include "import/presence.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>

#include "platform/schema.h"
#include "platform/text.h"

namespace orbiloge {

std::string externalCreationKey(uint32_t orderNumber, uint32_t groupIndex, std::string_view email) {
  const std::string mail(email);
  // For order 5004 and mail a@b: group 0 gives "5004 [a@b]", and group 2 gives "5004#2 [a@b]".
  if (groupIndex == 0) return format("%u [%s]", orderNumber, mail.c_str());
  return format("%u#%u [%s]", orderNumber, groupIndex, mail.c_str());
}

StoredKey readStoredKey(std::string_view key) {
  const int64_t order = clampedLeadingInt64(key);
  // Only the order part counts: an e-mail inside the brackets may hold "#"
  // and digits, and must not turn a group 0 key into another group's.
  const size_t orderPartEnd = key.find(" [");
  // Without " [", the whole key is searched. For example, "9#2 [a]" gives group 2, while "7 [a#3]"
  // gives group 0.
  const size_t hash = key.substr(0, orderPartEnd).find('#');
  const int64_t group =
      hash == std::string_view::npos ? 0 : clampedLeadingInt64(key.substr(hash + 1));
  // The order is tested first, so "4294967297#-1 [a]" is an order fault.
  if (order < 0 || order > int64_t{UINT32_MAX}) return StoredKey{0, 0, RowFault::kOrderOutOfRange};
  if (group < 0 || group > int64_t{INT32_MAX}) return StoredKey{0, 0, RowFault::kGroupOutOfRange};
  // Both numbers have passed their range tests, so the casts keep their values.
  return StoredKey{static_cast<uint32_t>(order), static_cast<uint32_t>(group)};
}

std::string partlyReadLine(const PartlyReadRow& row) {
  // This default also covers kUnreadableShow.
  const char* reason = "showid illisible";
  if (row.fault == RowFault::kOrderOutOfRange) reason = "numéro de commande hors limites";
  if (row.fault == RowFault::kGroupOutOfRange) reason = "numéro de groupe hors limites";
  return format("WARNING: une ligne de reserve est lue en partie (clé [%s]) : %s\n",
                row.key.c_str(), reason);
}

StoredRow storedRowOf(std::string_view key, int32_t showId) {
  const StoredKey stored = readStoredKey(key);
  return StoredRow{stored.orderNumber, stored.groupIndex, true, showId};
}

namespace {

// Whether one order's rows, in ascending order, hold the group.
template <typename Rows>
bool holdsGroup(const Rows& rows, uint32_t orderNumber, uint32_t groupIndex, int32_t showId) {
  // This is the order's lowest row, so lower_bound lands on its first row and the loop ends at the
  // next order.
  const StoredRow first{orderNumber, 0, false, 0};
  for (auto row = std::lower_bound(rows.begin(), rows.end(), first);
       row != rows.end() && row->orderNumber == orderNumber; ++row) {
    if (row->groupIndex == groupIndex) return true;
    // Take a row "6 [x]" with no readable show. It holds group 0, but it never holds group 1 even
    // when asked with show 0, because hasShow is false.
    if (row->groupIndex < groupIndex && row->hasShow && row->showId == showId) return true;
  }
  return false;
}

}  // namespace

bool PresenceIndex::contains(uint32_t orderNumber, uint32_t groupIndex, int32_t showId) const {
  // An order has a handful of rows: the walk over them is short.
  for (const std::span<const StoredRow> rows : stored.rowsOf(orderNumber)) {
    if (holdsGroup(rows, orderNumber, groupIndex, showId)) return true;
  }
  // The added rows are searched only after every read span.
  return holdsGroup(appended, orderNumber, groupIndex, showId);
}

std::vector<StoredRow> PresenceIndex::rowsOf(uint32_t orderNumber) const {
  std::vector<StoredRow> rows;
  // A span may hold other orders' rows beside them.
  for (const std::span<const StoredRow> span : stored.rowsOf(orderNumber)) {
    for (const StoredRow& row : span) {
      if (row.orderNumber == orderNumber) rows.push_back(row);
    }
  }
  const StoredRow first{orderNumber, 0, false, 0};
  for (auto row = appended.lower_bound(first);
       row != appended.end() && row->orderNumber == orderNumber; ++row) {
    rows.push_back(*row);
  }
  return rows;
}

StoredRowIndex readStoredRows(BoxOfficeDb& db, std::vector<PartlyReadRow>* partlyRead) {
  StoredRowIndex read;
  std::string key;
  std::unique_ptr<Recordset> rows = db.openDynaset(schema::kReserveKeyQuery);
  while (!rows->isEOF()) {
    // A row whose key cannot be read is skipped without being named. The key buffer is reused for
    // every row.
    if (rows->readText("extranalcreated", &key)) {
      const StoredKey stored = readStoredKey(key);
      int32_t showId = 0;
      // showId stays 0 unless a value was read, and hasShow then records that there was none.
      const CellRead show = rows->readInt32("showid", &showId);
      if (stored.fault == RowFault::kNone) {
        read.add(
            StoredRow{stored.orderNumber, stored.groupIndex, show == CellRead::kValue, showId});
      }
      // The show's fault wins over the key's. Such a row can still be kept above, since only a key
      // fault leaves it out.
      const RowFault fault =
          show == CellRead::kUnreadable ? RowFault::kUnreadableShow : stored.fault;
      if (fault != RowFault::kNone && partlyRead != nullptr) partlyRead->push_back({key, fault});
    }
    rows->moveNext();
  }
  rows->close();
  read.finish();
  return read;
}

const PresenceIndex& IndexedPresence::rows(BoxOfficeDb& db) {
  if (!loaded_) {
    // The rows read in part are collected locally. A read that throws then leaves loaded_ false
    // and partlyRead_ unchanged, so the next question reads the table again.
    std::vector<PartlyReadRow> partlyRead;
    index_.stored = readStoredRows(db, &partlyRead);
    partlyRead_ = std::move(partlyRead);
    loaded_ = true;
  }
  return index_;
}

bool IndexedPresence::isPresent(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex,
                                int32_t showId) {
  return rows(db).contains(orderNumber, groupIndex, showId);
}

bool ShownRows::isPresent(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex,
                          int32_t showId) {
  // The stored rows first, so that the table is read when a real run would.
  return stored_.isPresent(db, orderNumber, groupIndex, showId) ||
         shown_.contains(orderNumber, groupIndex, showId);
}

}  // namespace orbiloge

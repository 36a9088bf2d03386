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
  if (groupIndex == 0) return format("%u [%s]", orderNumber, mail.c_str());
  return format("%u#%u [%s]", orderNumber, groupIndex, mail.c_str());
}

StoredKey readStoredKey(std::string_view key) {
  StoredKey stored;
  stored.orderNumber = static_cast<uint32_t>(leadingInt(key));
  // Only the order part counts: an e-mail inside the brackets may hold "#"
  // and digits, and must not turn a group 0 key into another group's.
  const size_t orderPartEnd = key.find(" [");
  const size_t hash = key.substr(0, orderPartEnd).find('#');
  if (hash != std::string_view::npos) {
    stored.groupIndex = static_cast<uint32_t>(leadingInt(key.substr(hash + 1)));
  }
  return stored;
}

StoredRow storedRowOf(std::string_view key, int32_t showId) {
  const StoredKey stored = readStoredKey(key);
  return StoredRow{stored.orderNumber, stored.groupIndex, true, showId};
}

namespace {

// Whether one order's rows, in ascending order, hold the group.
template <typename Rows>
bool holdsGroup(const Rows& rows, uint32_t orderNumber, uint32_t groupIndex, int32_t showId) {
  const StoredRow first{orderNumber, 0, false, 0};
  for (auto row = std::lower_bound(rows.begin(), rows.end(), first);
       row != rows.end() && row->orderNumber == orderNumber; ++row) {
    if (row->groupIndex == groupIndex) return true;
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
  return holdsGroup(appended, orderNumber, groupIndex, showId);
}

StoredRowIndex readStoredRows(BoxOfficeDb& db) {
  StoredRowIndex read;
  std::string key;
  std::unique_ptr<Recordset> rows = db.openDynaset(schema::kReserveKeyQuery);
  while (!rows->isEOF()) {
    if (rows->readText("extranalcreated", &key)) {
      const StoredKey stored = readStoredKey(key);
      const FieldValue show = rows->getField("showid");
      const int32_t* showId = std::get_if<int32_t>(&show);
      read.add(StoredRow{stored.orderNumber, stored.groupIndex, showId != nullptr,
                         showId != nullptr ? *showId : 0});
    }
    rows->moveNext();
  }
  rows->close();
  read.finish();
  return read;
}

bool IndexedPresence::isPresent(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex,
                                int32_t showId) {
  if (!loaded_) {
    index_.stored = readStoredRows(db);
    loaded_ = true;
  }
  return index_.contains(orderNumber, groupIndex, showId);
}

bool ShownRows::isPresent(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex,
                          int32_t showId) {
  // The stored rows first, so that the table is read when a real run would.
  return stored_.isPresent(db, orderNumber, groupIndex, showId) ||
         shown_.contains(orderNumber, groupIndex, showId);
}

}  // namespace orbiloge

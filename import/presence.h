// The key that ties a reserve row to an order's group, and the question the
// import asks before it writes a group: does the group have its row already?
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/stored_rows.h"
#include "platform/box_office_db.h"

namespace orbiloge {

// "%u [%s]" for group 0, "%u#%u [%s]" for the others: the text in
// reserve.extranalcreated that ties a row to an order and a group. It is the
// program's only record of what it has imported.
std::string externalCreationKey(uint32_t orderNumber, uint32_t groupIndex, std::string_view email);

// What keeps a reserve row from being read whole, in the order its warning
// names them: a row with several is named by the first.
enum class RowFault {
  kNone,
  kUnreadableShow,   // showid holds no 32-bit integer
  kOrderOutOfRange,  // the key's order number is negative or above 4294967295
  kGroupOutOfRange,  // the key's group number is negative or above 2147483647
};

struct StoredKey {
  uint32_t orderNumber = 0;
  uint32_t groupIndex = 0;
  // kNone, or the range its numbers are out of: the key is then no order's
  // key, and both numbers are 0.
  RowFault fault = RowFault::kNone;
};
// Reads a stored key back: the leading number as atoi reads it (white space,
// one sign, then the digits up to the first other character; 0 without a
// digit), and the number after a "#" that stands before the first " [" read
// the same way (0 when there is none), so that an e-mail holding "#" never
// changes the group. A number beyond its range is a fault rather than a
// number wrapped into it: a key typed by hand as "4294967297 [x]" is never
// taken for order 1's, nor "5#4294967296 [x]" for order 5's first group.
StoredKey readStoredKey(std::string_view key);

// A reserve row that the presence check read in part: its key as stored and
// its first fault (never kNone). Its other values are never shown.
struct PartlyReadRow {
  std::string key;
  RowFault fault = RowFault::kNone;
  auto operator<=>(const PartlyReadRow&) const = default;
};

// The yellow line that names `row` to staff, who must mend it.
std::string partlyReadLine(const PartlyReadRow& row);

// The row a later read of reserve finds for `key`, booking `showId`.
StoredRow storedRowOf(std::string_view key, int32_t showId);

// The rows of reserve as the presence check needs them.
struct PresenceIndex {
  // The rows read from the table (readStoredRows): a box office keeps
  // hundreds of thousands of rows, and one array costs a fraction of the
  // time and memory of a node-based set of the same rows.
  StoredRowIndex stored;
  // The rows added since; few.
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
  // Every row of `orderNumber`, read or added.
  std::vector<StoredRow> rowsOf(uint32_t orderNumber) const;
};

// The key and show of every row of reserve that has a key, read in one pass,
// indexed and without repeats. Each key is read into one buffer kept for the
// whole read and kept only as its numbers, in a StoredRowIndex, so that the
// read allocates nothing per row. A row that cannot be read whole does not
// stop the read: one whose showid holds no 32-bit integer is kept without a
// show, its key still holding its group; one whose key has a fault is left
// out, as no order's key. Each such row is appended to *partlyRead, when
// given, in the order read. Engine failures propagate as DbError.
StoredRowIndex readStoredRows(BoxOfficeDb& db, std::vector<PartlyReadRow>* partlyRead = nullptr);

// The import's presence check, a part a pass can be given (ImportPass): the
// run asks isPresent once for each group matched to exactly one live show,
// before it prices the group, and tells add of each row it stores, so that
// its later groups find it. A dry run's rows go to a ShownRows of its own
// window instead, whichever check it asks.
class PresenceCheck {
 public:
  virtual ~PresenceCheck() = default;
  // True when the group, matched to the show `showId`, has its row in reserve
  // by the rule of PresenceIndex::contains. Engine failures propagate as
  // DbError.
  virtual bool isPresent(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex,
                         int32_t showId) = 0;
  virtual void add(const StoredRow& row) = 0;
};

// The program's own check: reserve read once (readStoredRows) on the first
// group that asks, and the rows stored since added to that copy. It lives as
// long as its owner wants the table read once: a polling pass keeps one for
// all its windows (ImportPass), so that a pass reads the table once whatever
// the number of its windows and groups. It must be told only of rows that
// were stored: a failed store is never added.
class IndexedPresence : public PresenceCheck {
 public:
  bool isPresent(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex,
                 int32_t showId) override;
  void add(const StoredRow& row) override { index_.add(row); }
  // Whether the table has been read.
  bool loaded() const { return loaded_; }
  // The rows of the table, read on the first call as isPresent reads them,
  // with those added since.
  const PresenceIndex& rows(BoxOfficeDb& db);
  // The rows that the read of the table took in part (readStoredRows), each
  // given once: the run that asked names them.
  std::vector<PartlyReadRow> takePartlyRead() { return std::exchange(partlyRead_, {}); }

 private:
  bool loaded_ = false;
  PresenceIndex index_;
  std::vector<PartlyReadRow> partlyRead_;
};

// The check of a dry run: the groups present by `stored`, and those whose
// rows the run has shown (add), which `stored` is never told of. The run's
// later groups find a shown row as a real run finds the row it has just
// stored; later runs, which start from a new ShownRows, do not, since no such
// row was stored.
class ShownRows : public PresenceCheck {
 public:
  explicit ShownRows(PresenceCheck& stored) : stored_(stored) {}
  bool isPresent(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex,
                 int32_t showId) override;
  void add(const StoredRow& row) override { shown_.add(row); }

 private:
  PresenceCheck& stored_;
  PresenceIndex shown_;  // only its added rows
};

}  // namespace orbiloge

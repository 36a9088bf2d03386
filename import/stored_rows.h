// The rows of reserve as the presence check keeps them, and their index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orbiloge {

// What the presence check keeps of one reserve row: its key read back, and
// the show it books.
struct StoredRow {
  uint32_t orderNumber = 0;
  uint32_t groupIndex = 0;
  bool hasShow = false;  // false when showid is null
  int32_t showId = 0;
  auto operator<=>(const StoredRow&) const = default;
};

// Rows of reserve, in one array: a million rows take 16 MB.
using StoredRows = std::vector<StoredRow>;

// Stored rows, as a read gathers them (add), in blocks of 65,536 rows (1 MB)
// that are indexed as each fills, while the cache still holds it: a block's
// rows are placed by the low 12 bits of their order number into buckets of
// about sixteen rows, each sorted and without repeats. Nothing is moved once its
// block is full, and the rows take one array's memory, not two, as a
// growing array or a sort into a second array would: a million rows cost the
// read a few passes over memory the cache holds, and 16 MB.
class StoredRowIndex {
 public:
  void add(const StoredRow& row);
  // Indexes the last block; `add` must not be called after.
  void finish();

  // The rows of `orderNumber`, ascending within each of the spans (one per
  // block that has any). Only after finish.
  std::vector<std::span<const StoredRow>> rowsOf(uint32_t orderNumber) const;
  // Every row, block after block.
  StoredRows allRows() const;
  size_t size() const;

 private:
  struct Block {
    StoredRows rows;                    // bucket after bucket
    std::vector<uint32_t> bucketStart;  // kBuckets + 1 places in rows
  };
  // Indexes filling_ into a new block.
  void indexFilledBlock();

  std::vector<Block> blocks_;
  StoredRows filling_;
  StoredRows spare_;  // the bucket pass's second array, one block's worth
};

}  // namespace orbiloge

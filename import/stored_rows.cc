/*
 * Gathers stored rows into blocks and indexes each block once it is full, so that the rows of one
 * order number can be found by binary search. add appends to filling_; when it reaches 65,536
 * rows, or at finish, indexFilledBlock spreads the rows into 4,096 buckets by the low bits of
 * their order number, then sorts and dedups each bucket into spare_. The two arrays then swap
 * roles. rowsOf searches the same bucket in every block, and finish must come before any lookup.
 */
#include "import/stored_rows.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace orbiloge {
namespace {

constexpr size_t kBlockRows = size_t{1} << 16;
constexpr uint32_t kBuckets = uint32_t{1} << 12;  // 16 rows each in a full block

// An order number's bucket is its low 12 bits, so orders 1 and 4097 share bucket 1.
uint32_t bucketOf(uint32_t orderNumber) { return orderNumber & (kBuckets - 1); }

}  // namespace

void StoredRowIndex::add(const StoredRow& row) {
  if (filling_.capacity() == 0) filling_.reserve(kBlockRows);
  filling_.push_back(row);
  if (filling_.size() == kBlockRows) indexFilledBlock();
}

void StoredRowIndex::finish() {
  if (!filling_.empty()) indexFilledBlock();
  // Swapping with an empty array frees its memory, which clear() would keep.
  StoredRows().swap(filling_);
  StoredRows().swap(spare_);
}

void StoredRowIndex::indexFilledBlock() {
  Block block;
  std::vector<uint32_t>& start = block.bucketStart;
  start.assign(kBuckets + 1, 0);
  // Each count goes one slot up so that partial_sum turns the counts into bucket starts: with 2
  // rows in bucket 0 and 3 in bucket 1, the starts are 0, 2 and 5.
  for (const StoredRow& row : filling_) ++start[bucketOf(row.orderNumber) + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  spare_.resize(filling_.size());
  for (const StoredRow& row : filling_) spare_[next[bucketOf(row.orderNumber)]++] = row;
  // Each bucket sorted and its repeats dropped, the buckets closing up.
  const auto begin = spare_.begin();
  auto kept = begin;
  for (uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
    const auto first = begin + start[bucket];
    const auto last = begin + start[bucket + 1];
    std::sort(first, last);
    const auto unique = std::unique(first, last);
    start[bucket] = static_cast<uint32_t>(kept - begin);
    // Each bucket's start is rewritten before its rows move down over the gap left by repeats
    // dropped earlier; until a row has been dropped, kept equals first and nothing needs to move.
    kept = kept == first ? unique : std::move(first, unique, kept);
  }
  start[kBuckets] = static_cast<uint32_t>(kept - begin);
  spare_.erase(kept, spare_.end());
  // The block keeps the placed rows; the filled array places the next
  // block's, and a new one fills.
  block.rows.swap(spare_);
  spare_.swap(filling_);
  blocks_.push_back(std::move(block));
}

std::vector<std::span<const StoredRow>> StoredRowIndex::rowsOf(uint32_t orderNumber) const {
  std::vector<std::span<const StoredRow>> found;
  const uint32_t bucket = bucketOf(orderNumber);
  for (const Block& block : blocks_) {
    const auto first = block.rows.begin() + block.bucketStart[bucket];
    const auto last = block.rows.begin() + block.bucketStart[bucket + 1];
    // Searching on the order number alone is valid because each bucket is sorted by whole rows,
    // and orderNumber is their first member.
    const auto [from, to] = std::equal_range(
        first, last, StoredRow{orderNumber, 0, false, 0},
        [](const StoredRow& a, const StoredRow& b) { return a.orderNumber < b.orderNumber; });
    if (from != to) found.emplace_back(from, to);
  }
  return found;
}

StoredRows StoredRowIndex::allRows() const {
  StoredRows all;
  all.reserve(size());
  for (const Block& block : blocks_) all.insert(all.end(), block.rows.begin(), block.rows.end());
  return all;
}

size_t StoredRowIndex::size() const {
  size_t total = 0;
  for (const Block& block : blocks_) total += block.rows.size();
  return total;
}

}  // namespace orbiloge

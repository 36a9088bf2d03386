#include "import/stored_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace orbiloge {
namespace {

// The rows of `orderNumber` in `index`, in one array; fails the test when a
// span of them is not in ascending order or holds a row twice.
std::vector<StoredRow> rowsOf(const StoredRowIndex& index, uint32_t orderNumber) {
  std::vector<StoredRow> all;
  for (const std::span<const StoredRow> rows : index.rowsOf(orderNumber)) {
    EXPECT_TRUE(std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<>()) == rows.end())
        << orderNumber;
    all.insert(all.end(), rows.begin(), rows.end());
  }
  std::sort(all.begin(), all.end());
  return all;
}

// What the index must answer for `expected`: each order's rows, and nothing
// for an order it does not have.
void expectIndexOf(const std::set<StoredRow>& expected, const StoredRowIndex& index,
                   const char* what) {
  std::map<uint32_t, std::vector<StoredRow>> byOrder;
  for (const StoredRow& row : expected) byOrder[row.orderNumber].push_back(row);
  for (const auto& [order, rows] : byOrder) {
    std::vector<StoredRow> found = rowsOf(index, order);
    // A row stored twice in two blocks stands once in each.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    EXPECT_EQ(found, rows) << what << " " << order;
    // The orders that share its bucket have none of its rows.
    for (const uint32_t other : {order + 4096, order - 4096, order + 65536, order + 1}) {
      if (byOrder.count(other) == 0) {
        EXPECT_TRUE(rowsOf(index, other).empty()) << what << " " << other;
      }
    }
  }
}

TEST(StoredRowIndexTest, EachOrdersRowsSortedWithoutRepeats) {
  // Rows in descending order, each twice, in one block.
  std::set<StoredRow> expected;
  StoredRowIndex index;
  for (uint32_t n = 20000; n > 0; --n) {
    const StoredRow row{n % 7000, n % 3, n % 5 != 0, static_cast<int32_t>(n % 11) - 5};
    expected.insert(row);
    index.add(row);
    index.add(row);
  }
  index.finish();
  EXPECT_EQ(index.size(), expected.size());
  const StoredRows all = index.allRows();
  EXPECT_EQ(std::set<StoredRow>(all.begin(), all.end()), expected);
  expectIndexOf(expected, index, "descending");
}

TEST(StoredRowIndexTest, WhateverTheSpreadOfOrderNumbers) {
  struct Case {
    const char* what;
    uint32_t base, varying;  // order numbers: base plus random bits of varying
    int count;
  };
  const std::vector<Case> cases = {
      {"one order for every row", 77, 0, 3000},
      {"orders sharing buckets", 0, 0xFFFF0003u, 3000},
      {"orders of the last bucket", 0xFFFF, 0xFFFF0000u, 3000},
      {"any number", 0, 0xFFFFFFFFu, 3000},
      {"more rows than a block, hand-written keys among a few orders", 0, 0x3, 70000},
      {"more rows than buckets", 1, 0x3FFFF, 200000},
  };
  for (const Case& c : cases) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::set<StoredRow> expected;
    StoredRowIndex index;
    for (int n = 0; n < c.count; ++n) {
      const StoredRow row{c.base + (next() & c.varying), next() % 4, next() % 3 != 0,
                          static_cast<int32_t>(next() % 5) - 2};
      expected.insert(row);
      index.add(row);
      if (n % 10 == 0) index.add(row);  // a row stored twice, in one block or two
    }
    index.finish();
    expectIndexOf(expected, index, c.what);
  }
}

TEST(StoredRowIndexTest, NoRows) {
  StoredRowIndex index;
  index.finish();
  EXPECT_TRUE(index.rowsOf(0).empty());
  EXPECT_EQ(index.size(), 0u);
}

}  // namespace
}  // namespace orbiloge

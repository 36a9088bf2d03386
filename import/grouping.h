// Line entries of one order and their grouping by performance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/order_document.h"
#include "import/label_parser.h"

namespace orbiloge {

// One line item's performance and package. In a PerformanceGroup the
// package, price and quantity texts are those of its entries joined by ";",
// the n-th part of each belonging to the same entry.
struct LineEntry {
  PerformanceKey key;
  std::string package;
  std::string price;
  std::string quantity;  // "%u" of the line item's quantity
  // The performance is over. Its entry still takes part in the sort and the
  // merge, so that the order's other groups keep the indexes they had (and
  // the keys stored under them) while it was to come; a group holding such
  // an entry is never looked up, priced, written or counted.
  bool past = false;
};
using PerformanceGroup = LineEntry;

// Walks the options of the current line item (index j already set), printing
// trace D for each, and appends its entries to `entries`: one for an accepted
// label, and one marked past for a past one.
void collectLineEntries(OrderDocument& document, const OrderRecord& order,
                        const LineItemRecord& item, std::vector<LineEntry>& entries);

// Reads every line item of the current order (index i already set), printing
// trace C for each, and gives the entries of all of them in document order.
std::vector<LineEntry> collectOrderEntries(OrderDocument& document, const OrderRecord& order);

// Sorts the entries by key (ordinal) and merges those sharing a key; group g
// of the result has index g. A group is past when any of its entries is.
std::vector<PerformanceGroup> groupByPerformance(std::vector<LineEntry> entries);

// The number of ";" plus one.
int countParts(std::string_view text);
// Part n (0-based) between the ";"; nothing when the text has fewer parts.
std::optional<std::string_view> partOf(std::string_view text, int n);

}  // namespace orbiloge

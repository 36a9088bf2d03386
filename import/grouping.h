// Line entries of one order, their grouping by performance, and the walk over
// an answer's orders that hands on each order to import with its groups.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/order_document.h"
#include "import/import_report.h"
#include "import/label_parser.h"
#include "platform/ole_date.h"

namespace orbiloge {

// One line item's performance and package.
struct LineEntry {
  PerformanceKey key;
  std::string package;
  std::string price;  // as the line item writes it
  // The line item's whole quantity; 0 when it has none.
  int32_t quantity = 0;
  // The performance is over. Its entry still takes part in the sort and the
  // merge, so that the order's other groups keep the indexes they had (and
  // the keys stored under them) while it was to come; a group holding such
  // an entry is never looked up, priced, written or counted.
  bool past = false;
  // The quantity as written, when it is not whole (LineItemRecord). Like a
  // past entry, such an entry keeps its place in the sort and the merge; its
  // group is never priced or written.
  std::optional<std::string> unreadableQuantity{};
};

// The entries of one order that share a performance.
struct PerformanceGroup {
  PerformanceKey key;
  // From the entry of the order's last line item to that of its first: the
  // order in which the group is priced.
  std::vector<LineEntry> entries;
  // Any of its entries is past.
  bool past = false;
  // The quantity as written of its first entry whose quantity is not whole.
  std::optional<std::string> unreadableQuantity{};
};

// Sorts the entries by key (ordinal) and merges those sharing a key; group g
// of the result has index g.
std::vector<PerformanceGroup> groupByPerformance(std::vector<LineEntry> entries);

// One piece a group is priced by.
struct PricedPart {
  std::string_view package;
  std::string_view price;
  int32_t quantity = 0;
};
// The pieces of `group`, in its order. A package or price text that holds
// ";" has always counted as several pieces: the pieces of the group's
// package texts are numbered together across its entries, and so are those
// of its price texts and its quantities, and piece n takes the package,
// price and quantity numbered n. Numbers that one of the three lacks are
// left out. Without ";" in its texts, each entry is one piece.
std::vector<PricedPart> pricedParts(const PerformanceGroup& group);

// One order of an answer as the walk hands it on.
struct WalkedOrder {
  OrderRecord order;
  // In document order: one entry for each line item whose options, once all
  // read, hold a "Séance" label and a "Formule" package (the last of each
  // name), the label being readable.
  std::vector<LineEntry> entries;
  // Paid ("PAID" exactly), not sent cancelled ("status" "CANCELED"), with a
  // whole order number and a readable creation date: the order's groups are
  // to be imported.
  bool toImport = false;
  std::vector<PerformanceGroup> groups;  // empty unless toImport
};

// The orders of `answer` as the import run reads them, in document order:
// collects each order's entries, its labels read against `now`, and, for an
// order to import, groups them. Reports the trace of the order, and of each
// line item and option as it reaches it (shown in verbose mode), so that the
// verdict on a line item's label stands right after the trace of its last
// option: an unreadable label in red, a past one in yellow in verbose mode
// only. Reports in red a paid
// order whose number is not whole, which read atoi-style could be taken for
// another order, and a paid order without a readable creation date, whose
// labels are then not parsed. Hands each order to `visit` before the next is
// read, and gives the answer's count.
int32_t walkOrders(const WindowOrders& answer, const OleDate& now, const ImportReport& report,
                   const std::function<void(const WalkedOrder&)>& visit);

}  // namespace orbiloge

#include "import/grouping.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace orbiloge {

namespace {

// What the walk reads each label against, and where it reports.
struct WalkContext {
  const OleDate& now;
  const ImportReport& report;
};

// The verdict on a label, when it is not accepted: an unreadable label in
// red, a past one in verbose mode only.
void reportLabel(const ImportReport& report, LabelStatus status, std::string_view label,
                 uint32_t orderNumber) {
  const std::string line = labelVerdictLine(status, label, orderNumber);
  if (status == LabelStatus::Unreadable) report.orderError(orderNumber, line);
  if (status == LabelStatus::Past) report.verboseWarning(line);
}

// Walks the options of one line item, reporting the trace of each, and once
// they are all read appends the line item's entry to
// `entries`: the last "Séance" and "Formule" selections name it, and a line
// item is one entry however many other options it has. A past label gives
// an entry marked past, an unreadable one none. Without `parseLabel` (an
// order without a creation date to take the year from), appends nothing.
void collectLineEntries(const OrderRecord& order, const LineItemRecord& item,
                        const WalkContext& walk, bool parseLabel, std::vector<LineEntry>& entries) {
  std::string label;
  std::string package;
  for (const OptionRecord& option : item.options) {
    walk.report.trace(optionTrace(option));
    if (option.option == "Séance") {
      label = option.selection;
    } else if (option.option == "Formule") {
      package = option.selection;
    }
  }
  if (!parseLabel || label.empty() || package.empty()) return;
  LabelOutcome outcome = parsePerformanceLabel(label, order.dateCreated, walk.now);
  reportLabel(walk.report, outcome.status, label, order.number);
  if (outcome.status == LabelStatus::Unreadable) return;
  LineEntry& entry = entries.emplace_back();
  entry.key = std::move(outcome.key);
  entry.package = std::move(package);
  entry.price = item.price;
  entry.quantity = item.wholeQuantity.value_or(0);
  if (!item.wholeQuantity) entry.unreadableQuantity = item.writtenQuantity;
  entry.past = outcome.status == LabelStatus::Past;
}

// The pieces of `text` between its ";", appended to `pieces`.
void appendPieces(std::string_view text, std::vector<std::string_view>& pieces) {
  size_t start = 0;
  for (size_t separator = text.find(';'); separator != std::string_view::npos;
       separator = text.find(';', start)) {
    pieces.push_back(text.substr(start, separator - start));
    start = separator + 1;
  }
  pieces.push_back(text.substr(start));
}

// The entries of `order` (WalkedOrder::entries), reporting the trace of each
// line item before those of its options.
std::vector<LineEntry> collectOrderEntries(const OrderRecord& order, const WalkContext& walk,
                                           bool parseLabels) {
  std::vector<LineEntry> entries;
  for (const LineItemRecord& item : order.lineItems) {
    walk.report.trace(lineItemTrace(item));
    collectLineEntries(order, item, walk, parseLabels, entries);
  }
  return entries;
}

// Whether `order`, whose entries are collected, is to be imported; reports
// in red a paid order that cannot be.
bool isToImport(const OrderRecord& order, const ImportReport& report) {
  if (order.paymentStatus != "PAID") return false;
  if (!order.wholeNumber) {
    report.error(format("ERROR: numéro de commande Wix illisible [%s], commande ignorée\n",
                        firstCharacters(order.writtenNumber, 40).c_str()));
    return false;
  }
  if (!order.readableDateCreated) {
    report.orderError(order.number,
                      format("ERROR: commande Wix [%u] sans date de création lisible, laissée de "
                             "côté\n",
                             order.number));
    return false;
  }
  // Paid, then cancelled in the shop: nothing to write (hearShopStatus says
  // so when the program keeps a ledger).
  return order.status != "CANCELED";
}

}  // namespace

std::vector<PerformanceGroup> groupByPerformance(std::vector<LineEntry> entries) {
  // Ascending by key, code unit by code unit. Entries that share a key keep
  // their line-item order, which decides the order within their group.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LineEntry& a, const LineEntry& b) { return a.key < b.key; });

  // Each run of equal keys becomes one group whose entries read from the
  // last entry of the run to its first.
  std::vector<PerformanceGroup> groups;
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    while (end < entries.size() && entries[end].key == entries[begin].key) ++end;
    PerformanceGroup& group = groups.emplace_back();
    group.key = entries[begin].key;
    for (size_t n = end; n > begin; --n) {
      LineEntry& entry = entries[n - 1];
      group.past = group.past || entry.past;
      if (!group.unreadableQuantity) group.unreadableQuantity = entry.unreadableQuantity;
      group.entries.push_back(std::move(entry));
    }
    begin = end;
  }
  return groups;
}

std::vector<PricedPart> pricedParts(const PerformanceGroup& group) {
  std::vector<std::string_view> packages;
  std::vector<std::string_view> prices;
  for (const LineEntry& entry : group.entries) {
    appendPieces(entry.package, packages);
    appendPieces(entry.price, prices);
  }
  const size_t count = std::min({packages.size(), prices.size(), group.entries.size()});
  std::vector<PricedPart> parts;
  parts.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    parts.push_back(PricedPart{packages[n], prices[n], group.entries[n].quantity});
  }
  return parts;
}

int32_t walkOrders(const WindowOrders& answer, const OleDate& now, const ImportReport& report,
                   const std::function<void(const WalkedOrder&)>& visit) {
  const WalkContext walk{now, report};
  for (const OrderRecord& record : answer.orders) {
    WalkedOrder walked;
    walked.order = record;
    const OrderRecord& order = walked.order;
    report.trace(orderTrace(order));
    // A paid order without a creation date is left out: its labels would
    // all read as performances of year 0, past.
    const bool paid = order.paymentStatus == "PAID";
    walked.entries = collectOrderEntries(order, walk, !paid || order.readableDateCreated);
    if (isToImport(order, report)) {
      walked.toImport = true;
      walked.groups = groupByPerformance(walked.entries);
    }
    visit(walked);
  }
  return answer.count;
}

}  // namespace orbiloge

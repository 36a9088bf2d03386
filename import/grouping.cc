#include "import/grouping.h"

#include <algorithm>
#include <utility>

#include "platform/console.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

// Walks the options of one line item, printing the trace of each in verbose
// mode, and appends its entries to `entries`: one for an accepted label, and
// one marked past for a past one.
void collectLineEntries(const OrderRecord& order, const LineItemRecord& item, bool verbose,
                        std::vector<LineEntry>& entries) {
  std::string label;
  std::string package;
  for (const OptionRecord& option : item.options) {
    if (verbose) writeText(optionTrace(option));
    if (option.option == "Séance") {
      label = option.selection;
    } else if (option.option == "Formule") {
      package = option.selection;
    }
    // Once both are known, every further option of the line item parses the
    // label again and may add a further, equal entry.
    if (label.empty() || package.empty()) continue;
    LabelOutcome outcome = parsePerformanceLabel(label, order.dateCreated, order.number, verbose);
    if (outcome.status == LabelStatus::Unreadable) continue;
    entries.push_back(LineEntry{std::move(outcome.key), package, item.price, item.quantity,
                                outcome.status == LabelStatus::Past});
  }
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

// The entries of `order` (WalkedOrder::entries), printing in verbose mode
// the trace of each line item before those of its options.
std::vector<LineEntry> collectOrderEntries(const OrderRecord& order, bool verbose) {
  std::vector<LineEntry> entries;
  for (const LineItemRecord& item : order.lineItems) {
    if (verbose) writeText(lineItemTrace(item));
    collectLineEntries(order, item, verbose, entries);
  }
  return entries;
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
      group.past = group.past || entries[n - 1].past;
      group.entries.push_back(std::move(entries[n - 1]));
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

int32_t walkOrders(const OrderDocument& document, bool verbose,
                   const std::function<void(const WalkedOrder&)>& visit) {
  const int32_t count = orderCount(document);
  for (int32_t i = 0; i < count; ++i) {
    WalkedOrder walked;
    walked.order = decodeOrder(document, i);
    const OrderRecord& order = walked.order;
    if (verbose) writeText(orderTrace(order));
    walked.entries = collectOrderEntries(order, verbose);
    if (order.paymentStatus == "PAID") {
      if (order.wholeNumber) {
        walked.toImport = true;
        walked.groups = groupByPerformance(walked.entries);
      } else {
        writeColoured(kAttrError,
                      format("ERROR: numéro de commande Wix illisible [%s], commande ignorée\n",
                             firstCharacters(order.writtenNumber, 40).c_str()));
      }
    }
    visit(walked);
  }
  return count;
}

}  // namespace orbiloge

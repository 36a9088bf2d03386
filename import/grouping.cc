#include "import/grouping.h"

#include <algorithm>

#include "platform/text.h"

namespace orbiloge {

void collectLineEntries(OrderDocument& document, const OrderRecord& order,
                        const LineItemRecord& item, std::vector<LineEntry>& entries) {
  std::string label;
  std::string package;
  for (int32_t k = 0; k < item.optionCount; ++k) {
    OptionRecord option = readOption(document, k);
    if (option.option == "Séance") {
      label = std::move(option.selection);
    } else if (option.option == "Formule") {
      package = std::move(option.selection);
    }
    // Once both are known, every further option of the line item parses the
    // label again and may add a further, equal entry.
    if (label.empty() || package.empty()) continue;
    LabelOutcome outcome = parsePerformanceLabel(label, order.dateCreated, order.number);
    if (outcome.status == LabelStatus::Unreadable) continue;
    entries.push_back(LineEntry{std::move(outcome.key), package, item.price,
                                format("%u", static_cast<uint32_t>(item.quantity)),
                                outcome.status == LabelStatus::Past});
  }
}

namespace {

void appendPart(std::string& joined, const std::string& part) {
  joined.append(";");
  joined.append(part);
}

}  // namespace

std::vector<LineEntry> collectOrderEntries(OrderDocument& document, const OrderRecord& order) {
  std::vector<LineEntry> entries;
  for (int32_t j = 0; j < order.lineItemCount; ++j) {
    const LineItemRecord item = readLineItem(document, j);
    collectLineEntries(document, order, item, entries);
  }
  return entries;
}

std::vector<PerformanceGroup> groupByPerformance(std::vector<LineEntry> entries) {
  // Ascending by key, code unit by code unit. Entries that share a key keep
  // their line-item order, which decides the order of the joined parts.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LineEntry& a, const LineEntry& b) { return a.key < b.key; });

  // Each run of equal keys becomes one group whose parts read from the last
  // entry of the run to its first.
  std::vector<PerformanceGroup> groups;
  size_t end = entries.size();
  while (end > 0) {
    size_t begin = end - 1;
    while (begin > 0 && entries[begin - 1].key == entries[end - 1].key) --begin;
    PerformanceGroup group = std::move(entries[end - 1]);
    for (size_t n = end - 1; n > begin; --n) {
      appendPart(group.package, entries[n - 1].package);
      appendPart(group.price, entries[n - 1].price);
      appendPart(group.quantity, entries[n - 1].quantity);
      group.past = group.past || entries[n - 1].past;
    }
    groups.push_back(std::move(group));
    end = begin;
  }
  std::reverse(groups.begin(), groups.end());
  return groups;
}

int countParts(std::string_view text) {
  return static_cast<int>(std::count(text.begin(), text.end(), ';')) + 1;
}

std::optional<std::string_view> partOf(std::string_view text, int n) {
  if (n < 0) return std::nullopt;
  size_t start = 0;
  for (int skipped = 0; skipped < n; ++skipped) {
    const size_t separator = text.find(';', start);
    if (separator == std::string_view::npos) return std::nullopt;
    start = separator + 1;
  }
  const size_t end = text.find(';', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace orbiloge

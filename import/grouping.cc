// STUB: replaced by the real implementation.
#include "import/grouping.h"

namespace orbiloge {

void collectLineEntries(OrderDocument&, const OrderRecord&, const LineItemRecord&, std::vector<LineEntry>&) {}
std::vector<PerformanceGroup> groupByPerformance(std::vector<LineEntry> entries) { return entries; }
int countParts(std::string_view) { return 1; }
std::optional<std::string_view> partOf(std::string_view, int) { return std::nullopt; }

}  // namespace orbiloge

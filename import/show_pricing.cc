// STUB: replaced by the real implementation.
#include "import/show_pricing.h"

namespace orbiloge {

int formuleCode(std::string_view) { return -1; }
ShowLookup lookUpShow(BoxOfficeDb&, const PerformanceKey&, uint32_t) { return {}; }
GroupPricing priceGroup(const PerformanceGroup&, const ShowTariffs&, uint32_t) { return {}; }

}  // namespace orbiloge

// STUB: replaced by the real implementation.
#include "import/label_parser.h"

namespace orbiloge {

LabelOutcome parsePerformanceLabel(std::string_view, std::string_view, uint32_t) { return {}; }

}  // namespace orbiloge

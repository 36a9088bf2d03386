// STUB: replaced by the real implementation.
#include "import/import_run.h"

namespace orbiloge {

void importOrders(OrderDocument&, const std::string&, const std::string&) {}

}  // namespace orbiloge

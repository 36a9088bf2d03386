// STUB: replaced by the real implementation.
#include "feed/orders_client.h"

namespace orbiloge {

std::string shopBaseUrl() { return {}; }
int fetchWindow(const std::string&, const std::string&, const std::string&) { return -1; }

}  // namespace orbiloge

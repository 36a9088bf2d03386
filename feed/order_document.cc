// STUB: replaced by the real implementation.
#include "feed/order_document.h"

namespace orbiloge {

int32_t orderCount(const OrderDocument&) { return -1; }
OrderRecord readOrder(OrderDocument&, int32_t) { return {}; }
LineItemRecord readLineItem(OrderDocument&, int32_t) { return {}; }
OptionRecord readOption(OrderDocument&, int32_t) { return {}; }

}  // namespace orbiloge

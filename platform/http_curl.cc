// STUB: replaced by the real implementation.
#include "platform/http.h"

namespace orbiloge {

HttpResult httpGet(const HttpRequest&) { return {}; }

}  // namespace orbiloge

#include "feed/window_stamp.h"

#include <cstdint>

#include "platform/text.h"

namespace orbiloge {

std::string windowStamp(OleDate date) {
  return format("%4.4u-%2.2u-%2.2uT08:45:42.804Z", static_cast<uint32_t>(year(date)),
                static_cast<uint32_t>(month(date)), static_cast<uint32_t>(day(date)));
}

}  // namespace orbiloge

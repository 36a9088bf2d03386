// How the shop is told the bounds of a date window.
#pragma once

#include <string>

#include "platform/ole_date.h"

namespace orbiloge {

// "%4.4u-%2.2u-%2.2uT08:45:42.804Z" from the date's year, month and day taken
// as unsigned 32-bit numbers, so that a date that does not convert (or is not
// valid) reads 4294967295 in each field.
std::string windowStamp(OleDate date);

}  // namespace orbiloge

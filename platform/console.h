// The console: all of the program's console output goes through here, in
// the attributes (colours) of env.h.
#pragma once

#include <string_view>

#include "platform/env.h"

namespace orbiloge {

// Writes text in whatever attribute is current.
void writeText(std::string_view utf8);

// Writes one line with `attribute` set before it and kAttrNormal set again
// after it, so that a coloured line never colours what follows.
void writeColoured(int attribute, std::string_view utf8);

}  // namespace orbiloge

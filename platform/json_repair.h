// Makes a shop answer readable as JSON where a single bad value would
// otherwise make the whole body unreadable, and with it every order of the
// window: the JSON parser stops at the first fault and cannot resume.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orbiloge {

// A number of the body too large for a double, which the parser refuses.
struct OversizedNumber {
  size_t ordinal;       // its position among all the numbers of the body, 0-based
  std::string written;  // its text as written
};

struct RepairedJson {
  // False when the body needed no repair: `text` is then empty, so that a
  // sound body is never copied.
  bool changed = false;
  std::string text;
  // In body order. Each one stands as the number 0 in `text`, for the reader
  // to take as a missing member.
  std::vector<OversizedNumber> oversizedNumbers;
};

// One pass over `body` that knows strings and their escapes. Inside strings,
// each ill-formed UTF-8 sequence (its longest valid beginning, or one byte)
// and each "\uXXXX" escape of a surrogate that is not part of a pair become
// U+FFFD, and each raw control character (tab, line feed, NUL...) becomes
// its escape, so that the string reads with that character. Outside strings, a number too large for
// a double (1e400, or 400 digits) becomes 0 and is listed. Everything else is left as it is: a body
// that is no JSON for another reason stays so, and one that was sound is not
// changed. Like the parser, the pass ends at a NUL byte outside strings.
// May throw std::bad_alloc.
RepairedJson repairJson(std::string_view body);

}  // namespace orbiloge

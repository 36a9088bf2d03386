// Small text helpers shared by every layer. Texts are UTF-8; where a length or
// position counts characters, it counts code points and never splits one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbiloge {

// printf into a std::string.
std::string format(const char* fmt, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The C run-time's atoi: leading blanks and tabs (and other white space), an
// optional sign, then decimal digits up to the first other character; 0 when
// there is no digit. Values beyond 32 bits wrap as two's complement rather
// than invoking undefined behaviour.
int32_t leadingInt(std::string_view text);

// Equal but for the case of ASCII letters, as the database engines and ODBC
// compare names and keywords.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// Number of code points in `utf8`.
size_t characterCount(std::string_view utf8);

// The first `maxCharacters` code points of `utf8`.
std::string firstCharacters(std::string_view utf8, size_t maxCharacters);

}  // namespace orbiloge

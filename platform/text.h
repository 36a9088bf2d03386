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

// The C run-time's atoi, wrapping: leading white space (blank, tab, line
// feed, carriage return, vertical tab, form feed), an optional sign, then
// decimal digits up to the first other character; 0 when there is no digit.
// A value beyond 32 bits wraps as two's complement (modulo 2^32), as the
// MSVC run-time's atoi of the box-office program's era gave it, rather than
// invoking undefined behaviour.
int32_t leadingInt(std::string_view text);

// The same reading as leadingInt, clamping: a value beyond the 32-bit range
// reads as INT32_MAX or INT32_MIN, whatever the number of digits, as the
// run-time's _wtoi gives it. For a count or a calendar field that must never
// wrap into a plausible small number.
int32_t clampedLeadingInt(std::string_view text);

// The same reading in 64 bits, clamping at INT64_MAX and INT64_MIN: every
// number of up to 18 digits reads as written, so that a caller can tell a
// number beyond its own range from one within it.
int64_t clampedLeadingInt64(std::string_view text);

// What every message shows in place of a secret (a password, the user
// information of an address).
inline constexpr std::string_view kSecretMask = "****";

// Where a secret counts as written in a text.
enum class SecretMatch {
  kAnywhere,   // every occurrence, also inside a longer word
  kWholeWord,  // only where no ASCII letter or digit touches it on either side
};

// `text` with every occurrence of `secret` (by `match`) replaced by
// kSecretMask. An empty secret hides nothing. The search goes on after each
// mask, so that a secret made of asterisks cannot loop.
std::string withoutSecret(std::string text, std::string_view secret,
                          SecretMatch match = SecretMatch::kAnywhere);

// One character read from UTF-8 by Unicode's table of well-formed byte
// sequences (no overlong form, no surrogate, nothing above U+10FFFF).
struct Utf8Character {
  // The code point; U+FFFD for an ill-formed sequence.
  char32_t code = 0;
  // How many bytes it takes. For an ill-formed sequence, the length of its
  // longest well-formed beginning, at least 1: the part one U+FFFD replaces,
  // as the Unicode standard recommends.
  size_t length = 0;
  bool wellFormed = false;
};
// The character that starts at byte `pos` (< utf8.size()) of `utf8`.
Utf8Character decodeUtf8(std::string_view utf8, size_t pos);

// Appends the UTF-8 form of `code` (at most U+10FFFF, no surrogate).
void appendUtf8(std::string* out, char32_t code);

// UTF-8 to UTF-16; each ill-formed sequence becomes one U+FFFD.
std::u16string utf16FromUtf8(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view utf16);

// `text` with each ill-formed UTF-8 sequence replaced by one U+FFFD: what a
// file that must hold only UTF-8 is given of a text that may not be.
std::string wellFormedUtf8(std::string_view text);

// A description of a failure as a library passed it on from the system, in
// UTF-8. On Windows such texts come in the ANSI code page: one that is not
// well-formed UTF-8 is read in that code page. Elsewhere the system speaks
// UTF-8, and an ill-formed sequence becomes U+FFFD.
std::string utf8FromSystemText(std::string_view text);

#ifdef _WIN32
// The same conversions for the Windows API, whose wide characters are
// UTF-16 code units.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);
#endif

// Equal but for the case of ASCII letters, as the database engines and ODBC
// compare names and keywords.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, but for the case of ASCII letters.
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// The value of a hexadecimal digit of either case; -1 for any other
// character.
int hexDigitValue(char c);

// `text` with its ASCII capitals made small, as the database engines fold
// names; every other byte as it stands.
std::string lowerAscii(std::string_view text);

// Number of code points in `utf8`.
size_t characterCount(std::string_view utf8);

// The first `maxCharacters` code points of `utf8`.
std::string firstCharacters(std::string_view utf8, size_t maxCharacters);

// Whether `text` is well-formed UTF-8 without a control character (tab
// aside): a text from outside that the program can show and pass on as it
// stands.
bool isCleanText(std::string_view text);

// The blanks dropped around a text, one function per set of blanks.
// A text a person typed on one line (a line of the settings file, the shop
// address): without the spaces and tabs around it.
std::string_view withoutTypedBlanks(std::string_view text);
// A setting's value, which a script or a file with CRLF line ends may hand
// over with its line end: without the spaces, tabs, CRs and LFs around it.
std::string_view withoutValueBlanks(std::string_view text);
// A name in a fixed text the program or a driver writes (a key of a
// connection string, a column of a query): without the spaces around it.
std::string_view withoutSpaces(std::string_view text);

// The 64-bit FNV-1a hash of the bytes of `text`: the same in every process
// and on every platform, for names and marks that must agree between them.
uint64_t fnv1a64(std::string_view text);

// `text` with every byte that is not part of well-formed UTF-8, and every
// control character but the tab, as "?": a text from outside may be in
// another encoding, and must not drive the console.
std::string printableText(std::string_view text);

}  // namespace orbiloge

/*
 * Converts, cleans and compares texts held as bytes: printf into a string, atoi-style integer
 * reading in a wrapping and a clamping form, secret masking, UTF-8 decoding and conversion to and
 * from UTF-16, ASCII case folding, trimming and an FNV-1a hash. decodeUtf8 is the hub of the
 * Unicode side: utf16FromUtf8, wellFormedUtf8 and the clean-text checks step through a text by the
 * length it returns, and appendUtf8 writes back what utf8FromUtf16 combines. The integer readers
 * share one scan, atoiDigits, and differ only in how they turn its digits into a value. No
 * function keeps state between calls.
 */
#include "platform/text.h"

#ifdef _WIN32
#include "platform/windows_api.h"
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace orbiloge {

// Measures first with a null buffer, then formats into a buffer one byte longer for vsnprintf's
// terminating NUL and cuts that byte off. An empty result and a negative length (a formatting
// error) both give an empty string.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // A va_list is consumed by the vsnprintf that reads it, so the measuring pass gets a copy and
  // the writing pass the original.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return out;
}

namespace {

// What atoi reads of a text: the sign and the run of decimal digits after
// the white space it skips (blank, tab, line feed, carriage return, vertical
// tab, form feed).
struct AtoiDigits {
  bool negative = false;
  std::string_view digits;
};

// Returns a view into `text`, valid only while the caller's text lives. "- 5" gives a sign but an
// empty digit run, because the blank after the sign ends it; both readers turn an empty run into
// 0.
AtoiDigits atoiDigits(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  AtoiDigits read;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    read.negative = text[pos] == '-';
    ++pos;
  }
  size_t end = pos;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  read.digits = text.substr(pos, end - pos);
  return read;
}

}  // namespace

int32_t leadingInt(std::string_view text) {
  const AtoiDigits read = atoiDigits(text);
  uint32_t value = 0;
  // Unsigned arithmetic wraps modulo 2^32 for any number of digits. The negation is modular too:
  // "-2147483648" gives 2147483648, whose bits are INT32_MIN.
  for (char c : read.digits) value = value * 10u + static_cast<uint32_t>(c - '0');
  if (read.negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t clampedLeadingInt(std::string_view text) {
  // Clamping the already clamped 64-bit reading keeps any digit count from wrapping.
  // "18446744073709551617" becomes INT64_MAX and then INT32_MAX, where a 64-bit wrap would read 1.
  return static_cast<int32_t>(std::clamp<int64_t>(clampedLeadingInt64(text), INT32_MIN, INT32_MAX));
}

int64_t clampedLeadingInt64(std::string_view text) {
  // The magnitude stops growing at the bound, so that any number of digits
  // clamps instead of overflowing; it grows as an unsigned number, which
  // holds the bound of either sign.
  const AtoiDigits read = atoiDigits(text);
  // A negative number may reach 2^63, one beyond INT64_MAX, because that is INT64_MIN's magnitude.
  const uint64_t limit = read.negative ? uint64_t{INT64_MAX} + 1 : uint64_t{INT64_MAX};
  uint64_t magnitude = 0;
  for (char c : read.digits) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests whether magnitude*10+digit would pass the limit without computing it. For
    // "9223372036854775808", 922337203685477580 exceeds (INT64_MAX-8)/10 = 922337203685477579, so
    // the magnitude sticks at the limit and stays there for every later digit.
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (!read.negative) return static_cast<int64_t>(magnitude);
  // 2^63 cannot be negated as int64_t, so it maps straight to INT64_MIN.
  return magnitude == limit ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

namespace {
bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

std::string withoutSecret(std::string text, std::string_view secret, SecretMatch match) {
  if (secret.empty()) return text;
  size_t at = text.find(secret);
  while (at != std::string::npos) {
    const size_t after = at + secret.size();
    // A match is a whole word when the byte on each side, if any, is not an ASCII letter or digit.
    // An underscore is a boundary, and so is any byte of a multibyte character.
    const bool word = (at == 0 || !isWordCharacter(text[at - 1])) &&
                      (after == text.size() || !isWordCharacter(text[after]));
    if (match == SecretMatch::kWholeWord && !word) {
      // Advancing by one byte only lets an overlapping occurrence that starts inside the skipped
      // one still be found.
      at = text.find(secret, at + 1);
      continue;
    }
    text.replace(at, secret.size(), kSecretMask);
    // Searching on from the end of the mask keeps the mask's own asterisks out of the next match,
    // so even the secret "*" ends after one pass.
    at = text.find(secret, at + kSecretMask.size());
  }
  return text;
}

Utf8Character decodeUtf8(std::string_view utf8, size_t pos) {
  // `pos` must be below utf8.size(). Leads 80–C1 (continuation bytes and overlong two-byte leads)
  // and F5 upward fall to the ill-formed branch with length 1.
  const unsigned char lead = static_cast<unsigned char>(utf8[pos]);
  if (lead < 0x80) return {lead, 1, true};
  size_t continuations = 0;
  // Only the second byte has a narrowed range; the loop widens it back to 80–BF after that byte.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  size_t n = 1;
  // n counts the lead plus each accepted continuation. It stops at the end of the text or at an
  // out-of-range byte, which leaves the length of the well-formed beginning. For "E2 82" at the
  // end, n stops at 2 and one U+FFFD covers both bytes. For "E0 80", 80 is below A0, so n stays 1.
  for (; n <= continuations && pos + n < utf8.size(); ++n) {
    const unsigned char c = static_cast<unsigned char>(utf8[pos + n]);
    if (c < low || c > high) break;
    low = 0x80, high = 0xBF;
    code = (code << 6) | (c & 0x3F);
  }
  if (n > continuations) return {code, n, true};
  return {0xFFFD, n, false};
}

void appendUtf8(std::string* out, char32_t code) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::u16string utf16FromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const Utf8Character character = decodeUtf8(utf8, pos);
    char32_t code = character.code;
    // Above U+FFFF a surrogate pair carries the 20 bits left after subtracting 0x10000. U+1F3AD
    // gives 0xF3AD, split into 0x3C and 0x3AD, so the pair is D83C DFAD.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    pos += character.length;
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    // A high surrogate combines only with an immediately following low surrogate. D83C DFAD gives
    // 0x10000 + (0x3C << 10) + 0x3AD = U+1F3AD and consumes both units.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    appendUtf8(&out, code);
  }
  return out;
}

std::string wellFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Character c = decodeUtf8(text, pos);
    if (c.wellFormed) {
      // Well-formed bytes are copied as they stand, so a valid text comes back equal byte for
      // byte.
      out.append(text.substr(pos, c.length));
    } else {
      appendUtf8(&out, U'\uFFFD');
    }
    pos += c.length;
  }
  return out;
}

std::string utf8FromSystemText(std::string_view text) {
#ifdef _WIN32
  // Only a text that is not already well-formed UTF-8 is reread in the ANSI code page. The size
  // check keeps the length within the int that MultiByteToWideChar takes, and any failure falls
  // through to the replacement below.
  if (wellFormedUtf8(text) != text && text.size() < 0x7FFFFFFF) {
    const int size = static_cast<int>(text.size());
    const int wideSize = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (wideSize > 0) {
      std::wstring wide(static_cast<size_t>(wideSize), L'\0');
      if (MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), wideSize) == wideSize) {
        return utf8FromWide(wide);
      }
    }
  }
#endif
  return wellFormedUtf8(text);
}

#ifdef _WIN32
// This equality lets utf8FromWide reinterpret wide units as char16_t and lets wideFromUtf8 copy
// them one for one.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

std::wstring wideFromUtf8(std::string_view utf8) {
  const std::u16string utf16 = utf16FromUtf8(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string utf8FromWide(std::wstring_view wide) {
  return utf8FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}
#endif

namespace {
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

// Counts every byte that is not a continuation byte; on well-formed UTF-8 that is one per code
// point.
size_t characterCount(std::string_view utf8) {
  size_t count = 0;
  for (unsigned char c : utf8) {
    if (!isContinuation(c)) ++count;
  }
  return count;
}

// Returns the bytes before the lead byte of character maxCharacters+1, so a multibyte character
// stays whole. A limit of 0 gives an empty text, and a shorter text comes back whole.
std::string firstCharacters(std::string_view utf8, size_t maxCharacters) {
  size_t count = 0;
  for (size_t pos = 0; pos < utf8.size(); ++pos) {
    if (!isContinuation(static_cast<unsigned char>(utf8[pos]))) {
      if (count == maxCharacters) return std::string(utf8.substr(0, pos));
      ++count;
    }
  }
  return std::string(utf8);
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equalIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

// Covers the C0 controls except tab, plus DEL. It is applied only to single-byte characters.
bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// The length of the character at the start of `text` when it is well formed
// and no control character; 0 otherwise.
size_t cleanCharacterLength(std::string_view text) {
  const Utf8Character character = decodeUtf8(text, 0);
  if (!character.wellFormed) return 0;
  if (character.length == 1 && isControl(static_cast<unsigned char>(text[0]))) return 0;
  return character.length;
}

}  // namespace

bool isCleanText(std::string_view text) {
  while (!text.empty()) {
    const size_t length = cleanCharacterLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string printableText(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t length = cleanCharacterLength(text);
    if (length == 0) {
      out += '?';
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

namespace {

// Returns a view into `text`, which must outlive the result. A text made only of blanks gives an
// empty view.
std::string_view withoutAround(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string_view withoutTypedBlanks(std::string_view text) { return withoutAround(text, " \t"); }

std::string_view withoutValueBlanks(std::string_view text) {
  return withoutAround(text, " \t\r\n");
}

std::string_view withoutSpaces(std::string_view text) { return withoutAround(text, " "); }

uint64_t fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    // Each byte is taken as unsigned, so the hash is the same whether char is signed or not.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace orbiloge

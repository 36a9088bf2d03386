#include "platform/json_repair.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code unit of the escape "\uXXXX" at `pos`, or -1 when there is none.
int32_t escapedUnit(std::string_view body, size_t pos) {
  if (pos + 6 > body.size() || body[pos] != '\\' || body[pos + 1] != 'u') return -1;
  int32_t unit = 0;
  for (size_t n = pos + 2; n < pos + 6; ++n) {
    const int digit = hexDigitValue(body[n]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Whether `token` is a JSON number whose value a double cannot hold. The
// parser reads a number as a double when it has a fraction or an exponent,
// or is an integer beyond 64 bits, and refuses it when that double is
// infinite; a number that merely rounds to zero is read.
bool isOversized(std::string_view token) {
  // The grammar first: anything else is left for the parser to refuse.
  size_t pos = 0;
  if (pos < token.size() && token[pos] == '-') ++pos;
  const size_t intBegin = pos;
  while (pos < token.size() && isDigit(token[pos])) ++pos;
  const size_t intEnd = pos;
  if (intEnd == intBegin || (token[intBegin] == '0' && intEnd - intBegin > 1)) return false;
  size_t fracBegin = pos, fracEnd = pos;
  if (pos < token.size() && token[pos] == '.') {
    fracBegin = ++pos;
    while (pos < token.size() && isDigit(token[pos])) ++pos;
    fracEnd = pos;
    if (fracEnd == fracBegin) return false;
  }
  int64_t exponent = 0;
  if (pos < token.size() && (token[pos] == 'e' || token[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) {
      negative = token[pos] == '-';
      ++pos;
    }
    const size_t expBegin = pos;
    while (pos < token.size() && isDigit(token[pos])) {
      // Far beyond any double either way; the value only decides the side.
      if (exponent < 1000000000) exponent = exponent * 10 + (token[pos] - '0');
      ++pos;
    }
    if (pos == expBegin) return false;
    if (negative) exponent = -exponent;
  }
  if (pos != token.size()) return false;

  // The power of ten of the first significant digit: only from 308 up can
  // the value exceed the largest double (about 1.8e308), and only there is
  // it converted to tell.
  const std::string_view whole = token.substr(intBegin, intEnd - intBegin);
  const std::string_view fraction = token.substr(fracBegin, fracEnd - fracBegin);
  int64_t leading = 0;
  if (const size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
    leading = static_cast<int64_t>(whole.size() - first) - 1;
  } else if (const size_t first = fraction.find_first_not_of('0');
             first != std::string_view::npos) {
    leading = -static_cast<int64_t>(first) - 1;
  } else {
    return false;  // zero
  }
  if (leading + exponent < 308) return false;
  double value = 0;
  const std::from_chars_result result =
      std::from_chars(token.data(), token.data() + token.size(), value);
  return result.ec == std::errc::result_out_of_range || std::isinf(value);
}

// Copies the body on its first change only.
class Repair {
 public:
  explicit Repair(std::string_view body) : body_(body) {}

  // Puts `with` in place of the body's bytes [from, to).
  void replace(size_t from, size_t to, std::string_view with) {
    if (!result_.changed) {
      result_.changed = true;
      result_.text.reserve(body_.size());
    }
    result_.text.append(body_.substr(copied_, from - copied_));
    result_.text.append(with);
    copied_ = to;
  }

  RepairedJson finish() {
    if (result_.changed) result_.text.append(body_.substr(copied_));
    return std::move(result_);
  }

  RepairedJson& result() { return result_; }

 private:
  std::string_view body_;
  size_t copied_ = 0;
  RepairedJson result_;
};

// The JSON escape of the control character `c` (below U+0020).
std::string controlEscape(char c) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return format("\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
  }
}

// Repairs the string that starts after its opening quote at `pos`; gives the
// position after its closing quote (or the body's end).
size_t repairString(std::string_view body, size_t pos, Repair& repair) {
  while (pos < body.size()) {
    const char c = body[pos];
    if (c == '"') return pos + 1;
    if (c == '\\') {
      const int32_t unit = escapedUnit(body, pos);
      if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(body, pos + 6))) {
        pos += 12;
      } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
        repair.replace(pos, pos + 6, kReplacement);
        pos += 6;
      } else if (pos + 1 < body.size() && static_cast<unsigned char>(body[pos + 1]) < 0x80) {
        // Any other escape, sound or not ("\q" is for the parser to refuse);
        // "\"" must not end the string here.
        pos += 2;
      } else {
        ++pos;
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      // A raw control character, which JSON allows only escaped.
      repair.replace(pos, pos + 1, controlEscape(c));
      ++pos;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      ++pos;
      continue;
    }
    // An ill-formed sequence is replaced as far as its longest well-formed
    // beginning, by one U+FFFD, as the Unicode standard recommends.
    const Utf8Character character = decodeUtf8(body, pos);
    if (!character.wellFormed) repair.replace(pos, pos + character.length, kReplacement);
    pos += character.length;
  }
  return pos;
}

bool isNumberCharacter(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

RepairedJson repairJson(std::string_view body) {
  Repair repair(body);
  size_t numbers = 0;
  size_t pos = 0;
  while (pos < body.size()) {
    const char c = body[pos];
    if (c == '\0') {
      // The parser takes a NUL byte outside strings for the end of the body.
      break;
    } else if (c == '"') {
      pos = repairString(body, pos + 1, repair);
    } else if (c == '-' || isDigit(c)) {
      // In a sound body every number stands alone between structural
      // characters or blanks, so this count follows the parser's.
      size_t end = pos + 1;
      while (end < body.size() && isNumberCharacter(body[end])) ++end;
      const std::string_view token = body.substr(pos, end - pos);
      if (isOversized(token)) {
        repair.replace(pos, end, "0");
        repair.result().oversizedNumbers.push_back(OversizedNumber{numbers, std::string(token)});
      }
      ++numbers;
      pos = end;
    } else {
      ++pos;
    }
  }
  return repair.finish();
}

}  // namespace orbiloge

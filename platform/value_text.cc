#include "platform/value_text.h"

#include <limits>

#include "platform/text.h"

namespace orbiloge::db {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number broken down: its sign, its significant digits (without
// leading zeros) and the power of ten the last of them stands for.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// Appends the digit run at *pos to `number`; each digit after the point
// lowers the exponent. True when there was a digit.
bool readDigitRun(std::string_view text, size_t* pos, bool afterPoint, DecimalDigits* number) {
  bool any = false;
  while (*pos < text.size() && isDigit(text[*pos])) {
    any = true;
    if (!number->digits.empty() || text[*pos] != '0') number->digits += text[*pos];
    if (afterPoint) --number->exponent;
    ++*pos;
  }
  return any;
}

// An optional exponent ("e-3"), added to number->exponent; the value is
// capped far beyond any that could fit, so that it cannot overflow.
bool readExponent(std::string_view text, size_t* pos, DecimalDigits* number) {
  if (*pos >= text.size() || (text[*pos] != 'e' && text[*pos] != 'E')) return true;
  ++*pos;
  bool negative = false;
  if (*pos < text.size() && (text[*pos] == '+' || text[*pos] == '-'))
    negative = text[(*pos)++] == '-';
  if (*pos >= text.size() || !isDigit(text[*pos])) return false;
  int64_t value = 0;
  while (*pos < text.size() && isDigit(text[*pos])) {
    if (value < 100000) value = value * 10 + (text[*pos] - '0');
    ++*pos;
  }
  number->exponent += negative ? -value : value;
  return true;
}

// The blanks a regional setting may put between the digits of a whole part
// or around a number: a space, a no-break space (U+00A0) and a narrow
// no-break space (U+202F).
constexpr std::string_view kBlanks[] = {" ", "\xC2\xA0", "\xE2\x80\xAF"};

// The length of the blank or apostrophe at `pos`, which separate groups of
// digits; 0 for none.
size_t groupSeparatorLength(std::string_view text, size_t pos) {
  if (text[pos] == '\'') return 1;
  for (std::string_view blank : kBlanks) {
    if (text.substr(pos, blank.size()) == blank) return blank.size();
  }
  return 0;
}

// `text` without the blanks around it.
std::string_view trimmedBlanks(std::string_view text) {
  for (size_t before = text.size() + 1; text.size() != before;) {
    before = text.size();
    for (std::string_view blank : kBlanks) {
      if (text.starts_with(blank)) text.remove_prefix(blank.size());
      if (text.ends_with(blank)) text.remove_suffix(blank.size());
    }
  }
  return text;
}

// Whether the digits of a whole part read so far stand in groups as
// numbers are grouped: a first group of one to three digits, then groups of
// exactly three.
struct Groups {
  // Whether to hold the groups to that rule: integer and yes/no cells have
  // always been read with groups of any length.
  bool byThrees;
  bool grouped = false;
  // The digits since the whole part began or its last group separator.
  size_t digits = 0;

  // At a group separator, which ends a group.
  bool separator() {
    const bool fits = !byThrees || (grouped ? digits == 3 : digits <= 3);
    grouped = true;
    digits = 0;
    return fits;
  }
  // At the end of the whole part, which ends its last group.
  bool end() const { return !byThrees || !grouped || digits == 3; }
};

// The number as a regional setting may have written it, with a point or a
// comma before its decimals and its whole part in groups, rewritten with a
// point and without groups: the texts the engines give back follow the
// machine's number format. When both a comma and a point appear, the last one
// is the decimal separator and the other separates groups; a lone comma is a
// decimal comma. The decimal separator stands at most once, and a group
// separator only between two digits of the whole part, and with
// `groupsByThree` only where Groups allows it. Other characters are kept for
// readDecimal to judge.
bool plainDecimal(std::string_view text, bool groupsByThree, std::string* plain) {
  text = trimmedBlanks(text);
  const size_t lastComma = text.rfind(',');
  const size_t lastPoint = text.rfind('.');
  char decimal = '.';
  char group = '\0';
  if (lastComma != std::string_view::npos && lastPoint != std::string_view::npos) {
    decimal = lastComma > lastPoint ? ',' : '.';
    group = lastComma > lastPoint ? '.' : ',';
  } else if (lastComma != std::string_view::npos) {
    decimal = ',';
  }
  bool wholePart = true;
  Groups groups{groupsByThree};
  for (size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    const size_t separator = c == group ? 1 : groupSeparatorLength(text, pos);
    if (separator > 0) {
      const bool betweenDigits = wholePart && !plain->empty() && isDigit(plain->back()) &&
                                 pos + separator < text.size() && isDigit(text[pos + separator]);
      if (!betweenDigits || !groups.separator()) return false;
      pos += separator;
      continue;
    }
    if (c == decimal) {
      if (!wholePart) return false;
      plain->push_back('.');
    } else {
      plain->push_back(c);
    }
    if (wholePart && isDigit(c)) ++groups.digits;
    if (wholePart && !isDigit(c) && c != '+' && c != '-') {
      if (!groups.end()) return false;
      wholePart = false;
    }
    ++pos;
  }
  return !wholePart || groups.end();
}

// Blanks, a sign, digits with an optional point, an optional exponent,
// blanks: nothing else.
bool readDecimal(std::string_view text, DecimalDigits* number) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    number->negative = text[pos++] == '-';
  bool anyDigit = readDigitRun(text, &pos, false, number);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    anyDigit = readDigitRun(text, &pos, true, number) || anyDigit;
  }
  if (!anyDigit || !readExponent(text, &pos, number)) return false;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos == text.size();
}

// The number in ten-thousandths, rounded half away from zero; false when it
// does not fit 64 bits.
bool scaledToTenThousandths(const DecimalDigits& number, int64_t* tenThousandths) {
  const std::string& digits = number.digits;
  const int64_t shift = number.exponent + 4;
  const int64_t kept = static_cast<int64_t>(digits.size()) + (shift < 0 ? shift : 0);
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  uint64_t magnitude = 0;
  for (int64_t i = 0; i < kept; ++i) {
    const uint64_t digit = static_cast<uint64_t>(digits[static_cast<size_t>(i)] - '0');
    if (magnitude > (kLimit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (shift > 0 && !digits.empty()) {
    for (int64_t i = 0; i < shift; ++i) {
      if (magnitude > kLimit / 10) return false;
      magnitude *= 10;
    }
  }
  if (kept >= 0 && kept < static_cast<int64_t>(digits.size()) &&
      digits[static_cast<size_t>(kept)] >= '5') {
    if (magnitude == kLimit) return false;
    ++magnitude;
  }
  if (!number.negative && magnitude == kLimit) return false;
  if (magnitude > kLimit) return false;
  *tenThousandths =
      number.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// parseCurrencyText, holding the groups of the whole part to threes or not.
bool parseNumber(std::string_view text, bool groupsByThree, int64_t* tenThousandths) {
  std::string plain;
  DecimalDigits number;
  return plainDecimal(text, groupsByThree, &plain) && readDecimal(plain, &number) &&
         scaledToTenThousandths(number, tenThousandths);
}

}  // namespace

bool parseCurrencyText(std::string_view text, int64_t* tenThousandths) {
  return parseNumber(text, true, tenThousandths);
}

bool parseNumberText(std::string_view text, int64_t* tenThousandths) {
  return parseNumber(text, false, tenThousandths);
}

std::string currencyText(int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  return format("%s%llu.%04llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
}

ExactNumeric exactNumeric(int64_t tenThousandths) {
  ExactNumeric numeric;
  numeric.sign = tenThousandths < 0 ? 0 : 1;
  uint64_t magnitude = tenThousandths < 0 ? 0 - static_cast<uint64_t>(tenThousandths)
                                          : static_cast<uint64_t>(tenThousandths);
  for (size_t i = 0; i < 8; ++i) {
    numeric.magnitude[i] = static_cast<uint8_t>(magnitude & 0xFF);
    magnitude >>= 8;
  }
  return numeric;
}

bool readDigits(std::string_view text, size_t* pos, size_t atLeast, size_t width, unsigned* value) {
  size_t count = 0;
  unsigned result = 0;
  while (*pos < text.size() && count < width && isDigit(text[*pos])) {
    result = result * 10 + static_cast<unsigned>(text[*pos] - '0');
    ++*pos;
    ++count;
  }
  if (count < atLeast) return false;
  *value = result;
  return true;
}

bool expectChar(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

bool calendarValue(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                   unsigned second, double* value) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return false;
  const auto field = [](unsigned n) { return static_cast<uint16_t>(n); };
  const CalendarConversion conversion = fromCalendar({.year = field(year),
                                                      .month = field(month),
                                                      .day = field(day),
                                                      .hour = field(hour),
                                                      .minute = field(minute),
                                                      .second = field(second)});
  if (!conversion.sound) return false;
  *value = conversion.value;
  return true;
}

namespace {

// " HH:MM[:SS[.fraction]]" after the date, to the end of the text.
bool readTimeOfDay(std::string_view text, size_t* pos, unsigned* hour, unsigned* minute,
                   unsigned* second) {
  if (text[*pos] != ' ' && text[*pos] != 'T') return false;
  ++*pos;
  if (!readDigits(text, pos, 2, 2, hour) || !expectChar(text, pos, ':') ||
      !readDigits(text, pos, 2, 2, minute)) {
    return false;
  }
  if (*pos == text.size()) return true;
  if (!expectChar(text, pos, ':') || !readDigits(text, pos, 2, 2, second)) return false;
  if (*pos == text.size()) return true;
  unsigned ignored;
  return expectChar(text, pos, '.') && readDigits(text, pos, 1, 9, &ignored) && *pos == text.size();
}

}  // namespace

bool parseDateText(std::string_view text, OleDate* date) {
  size_t pos = 0;
  unsigned year, month, day, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, &pos, 4, 4, &year) || !expectChar(text, &pos, '-') ||
      !readDigits(text, &pos, 2, 2, &month) || !expectChar(text, &pos, '-') ||
      !readDigits(text, &pos, 2, 2, &day)) {
    return false;
  }
  if (pos < text.size() && !readTimeOfDay(text, &pos, &hour, &minute, &second)) return false;
  double value;
  if (!calendarValue(year, month, day, hour, minute, second, &value)) return false;
  date->value = value;
  date->valid = true;
  return true;
}

bool dateText(OleDate date, std::string* text) {
  CalendarFields fields;
  if (!valueToFields(date.value, &fields)) return false;
  *text = format("%04u-%02u-%02u %02u:%02u:%02u", unsigned{fields.year}, unsigned{fields.month},
                 unsigned{fields.day}, unsigned{fields.hour}, unsigned{fields.minute},
                 unsigned{fields.second});
  return true;
}

}  // namespace orbiloge::db

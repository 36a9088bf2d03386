#include "import/label_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ole_date.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

// The label as a sequence of characters, each with the byte offset where it
// starts, so that positions count characters while atoi still reads bytes.
struct Characters {
  std::vector<char32_t> codes;
  std::vector<size_t> offsets;
};

// Decodes UTF-8. An ill-formed sequence stands for one character of its own
// (U+FFFD), which matches nothing the parser looks for.
Characters decode(std::string_view text) {
  Characters out;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Character character = decodeUtf8(text, pos);
    out.codes.push_back(character.code);
    out.offsets.push_back(pos);
    pos += character.length;
  }
  return out;
}

// Reading past the end yields no character: 0 is never a digit, a blank or
// a letter.
char32_t at(const Characters& chars, size_t position) {
  return position < chars.codes.size() ? chars.codes[position] : 0;
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// atoi of the label from character `position` on, clamping (never wrapping
// into a plausible day or hour).
int32_t atoiFrom(std::string_view label, const Characters& chars, size_t position) {
  if (position >= chars.codes.size()) return 0;
  return clampedLeadingInt(label.substr(chars.offsets[position]));
}

// Small letter of an ASCII or Latin-1 capital (É, Û and their kin); any other
// character is its own.
char32_t foldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

struct MonthName {
  std::u32string_view name;
  int number;
};

constexpr std::array<MonthName, 12> kMonths = {{
    {U"janvier", 1},
    {U"février", 2},
    {U"mars", 3},
    {U"avril", 4},
    {U"mai", 5},
    {U"juin", 6},
    {U"juillet", 7},
    {U"août", 8},
    {U"septembre", 9},
    {U"octobre", 10},
    {U"novembre", 11},
    {U"décembre", 12},
}};

bool nameAt(const Characters& chars, size_t position, std::u32string_view name) {
  for (size_t n = 0; n < name.size(); ++n) {
    if (foldCase(at(chars, position + n)) != name[n]) return false;
  }
  return true;
}

// Position of the first non-digit at or after `position`.
size_t skipDigits(const Characters& chars, size_t position) {
  while (isDigit(at(chars, position))) ++position;
  return position;
}

bool isLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Whether day, hour and minute name a real date and time of `year`. The
// database engine rejects a date literal such as "#02/31/2025 25:75:00#",
// and that failure would end the import of the whole window on every pass.
bool isRealDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
  static constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return false;
  int32_t days = kDaysIn[month - 1];
  if (month == 2 && isLeapYear(year)) days = 29;
  return day >= 1 && day <= days && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// The text of characters [first, first + count) of `text`.
std::string_view characterSpan(std::string_view text, size_t first, size_t count) {
  const std::string before = firstCharacters(text, first);
  const std::string through = firstCharacters(text, first + count);
  return text.substr(before.size(), through.size() - before.size());
}

LabelOutcome unreadable() { return {LabelStatus::Unreadable, {}}; }

}  // namespace

PerformanceKey performanceKey(int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute) {
  return format("#%2.2u/%2.2u/%4.4u %2.2u:%2.2u:00#", static_cast<unsigned>(month),
                static_cast<unsigned>(day), static_cast<unsigned>(year),
                static_cast<unsigned>(hour), static_cast<unsigned>(minute));
}

LabelOutcome parsePerformanceLabel(std::string_view label, std::string_view dateCreated,
                                   const OleDate& now) {
  const Characters chars = decode(label);

  size_t p = 0;
  if (label.substr(0, 3) == "Le " || label.substr(0, 3) == "le ") p = 3;

  if (!isDigit(at(chars, p))) return unreadable();
  const int32_t day = atoiFrom(label, chars, p);
  const size_t q = skipDigits(chars, p + 1);
  if (at(chars, q) != U' ') return unreadable();

  // Every name is tried once, in calendar order, at the position left by the
  // names matched before it.
  size_t m = q + 1;
  int32_t month = 0;
  for (const MonthName& candidate : kMonths) {
    if (nameAt(chars, m, candidate.name)) {
      month = candidate.number;
      m += candidate.name.size();
    }
  }
  if (month == 0) return unreadable();

  if (at(chars, m) != U' ' || at(chars, m + 1) != U'à' || at(chars, m + 2) != U' ') {
    return unreadable();
  }
  const size_t h = m + 3;
  if (!isDigit(at(chars, h))) return unreadable();
  const int32_t hour = atoiFrom(label, chars, h);
  const size_t r = skipDigits(chars, h + 1);
  if (at(chars, r) != U'H') return unreadable();
  const int32_t minute = atoiFrom(label, chars, r + 1);

  const int32_t createdMonth = leadingInt(characterSpan(dateCreated, 5, 2));
  int32_t year = leadingInt(characterSpan(dateCreated, 0, 4));
  if (month < createdMonth) ++year;

  if (!isRealDateTime(year, month, day, hour, minute)) return unreadable();

  // A past performance keeps its key: it still takes its place among the
  // order's groups, so that the later groups keep their indexes.
  PerformanceKey key = performanceKey(year, month, day, hour, minute);
  const auto performance = std::make_tuple(year, month, day, hour, minute);
  const auto current =
      std::make_tuple(orbiloge::year(now), orbiloge::month(now), orbiloge::day(now),
                      orbiloge::hour(now), orbiloge::minute(now));
  if (performance < current) return {LabelStatus::Past, std::move(key)};
  // The database's dates run from year 100 to 9999; a key outside them would
  // make the show query fail, and with it the whole window on every pass.
  if (year < 100 || year > 9999) return unreadable();

  return {LabelStatus::Accepted, std::move(key)};
}

std::string labelVerdictLine(LabelStatus status, std::string_view label, uint32_t orderNumber) {
  const int length = static_cast<int>(label.size());
  if (status == LabelStatus::Unreadable) {
    return format("ERROR:Date/heure [%.*s] invalide pour commande %u\n", length, label.data(),
                  orderNumber);
  }
  if (status == LabelStatus::Past) {
    return format("WARNING:Date/heure [%.*s] révolue pour commande %u\n", length, label.data(),
                  orderNumber);
  }
  return {};
}

}  // namespace orbiloge

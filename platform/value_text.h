// The text forms in which the engines carry dates and currency values: SQLite
// stores them as texts, and the ODBC drivers read currency back as decimal
// text. Exact in both directions: no value passes through a binary double.
// Shared by the database adapter and its date literal (jet_date_literal).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ole_date.h"

namespace orbiloge::db {

// Parses the text form of a decimal number ("25.5", "-3", "1.5e+3") into
// ten-thousandths exactly, without passing through a binary double; digits
// beyond the fourth decimal are rounded half away from zero. The text may
// follow any regional number format, as the engines' texts do: a point or a
// comma before the decimals ("25,0000"; when both appear, the last one; a
// lone comma is decimal, "1,234" is 1.234) and groups of the whole part
// separated by a space, a no-break space (U+00A0), a narrow no-break space
// (U+202F), an apostrophe or the other of comma and point ("1 234,50",
// "1'234.50", "1.234,50"). A grouped whole part is a first group of one to
// three digits, then groups of exactly three: a mistyped amount ("3.0,00",
// "3 0") must not pass for another. False for anything that is not a number
// or does not fit 64 bits.
bool parseCurrencyText(std::string_view text, int64_t* tenThousandths);
// parseCurrencyText with groups of any length ("3 0" is 30): the reading of
// integer and yes/no cells stored as texts, kept as it has always been.
bool parseNumberText(std::string_view text, int64_t* tenThousandths);
// "60.0000", "-0.0005": the exact decimal text of a currency value.
std::string currencyText(int64_t tenThousandths);

// A currency value as ODBC's exact numeric (SQL_NUMERIC_STRUCT) carries it:
// precision 19, scale 4 (the value counts ten-thousandths), a sign of 1 for
// zero and above and 0 below, and the magnitude as 16 little-endian bytes.
// Binary, so that no regional setting of the machine can change its reading.
struct ExactNumeric {
  uint8_t precision = 19;
  int8_t scale = 4;
  uint8_t sign = 1;
  std::array<uint8_t, 16> magnitude{};
};
ExactNumeric exactNumeric(int64_t tenThousandths);

// Parses "YYYY-MM-DD HH:MM:SS" (a 'T' may stand for the blank, the seconds
// may carry a fraction, which is dropped; the time may be missing) into an
// OleDate. False for anything else, including a day that does not exist.
bool parseDateText(std::string_view text, OleDate* date);
// The "YYYY-MM-DD HH:MM:SS" text of a date; false when the value lies
// outside the calendar.
bool dateText(OleDate date, std::string* text);

// The pieces the date readers share with the Jet literal of the show query.

// Reads at least `atLeast` and at most `width` decimal digits at *pos,
// moving *pos past them; false (with *pos moved) when there are fewer.
bool readDigits(std::string_view text, size_t* pos, size_t atLeast, size_t width, unsigned* value);
// Moves *pos past `c` when it stands there; false otherwise.
bool expectChar(std::string_view text, size_t* pos, char c);
// The date value of a moment given by its fields; false for a moment that
// does not exist (a 30 February, an hour 24) or lies outside the calendar.
bool calendarValue(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                   unsigned second, double* value);

}  // namespace orbiloge::db

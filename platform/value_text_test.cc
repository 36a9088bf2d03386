/*
 * Tests the value_text conversions: both number readers against plain, regional and grouped texts,
 * currencyText's fixed four decimals, exactNumeric's sign and little-endian magnitude, and
 * parseDateText round-tripped through dateText. Each test walks a table of cases, checks whether
 * the call succeeds and, only when it does, the value it gives. The input text is streamed into
 * every expectation, so a failing case names itself.
 */
#include "platform/value_text.h"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace orbiloge {
namespace {

TEST(ValueTextTest, CurrencyTextIsReadExactly) {
  struct Case {
    const char* text;
    bool ok;
    int64_t tenThousandths;
  };
  // Rounding and limits traced: "2.5e-05" is 0.25 ten-thousandths and rounds to 0, while "0.00005"
  // is exactly half of one and rounds away from zero to 1, or to -1 when negative. INT64_MAX is
  // 922337203685477.5807 exactly, so one more ten-thousandth must be refused rather than wrap.
  const Case cases[] = {
      {"25.5", true, 255000},
      {"60", true, 600000},
      {"0.1", true, 1000},
      {"-3.25", true, -32500},
      {"25.5000", true, 255000},
      {"1.5e+3", true, 15000000},
      {"2.5e-05", true, 0},
      {"0.00005", true, 1},
      {"-0.00005", true, -1},
      {"922337203685477.5807", true, INT64_MAX},
      {"922337203685477.5808", false, 0},
      {"1.0e+20", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"12.3.4", false, 0},
      {"Inf", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(db::parseCurrencyText(c.text, &value), c.ok) << c.text;
    // The value is compared only on success, since the tests expect nothing of it after a refusal.
    if (c.ok) {
      EXPECT_EQ(value, c.tenThousandths) << c.text;
    }
  }
  // 600000 is 60 whole units and no remainder, still written with all four decimals.
  EXPECT_EQ(db::currencyText(600000), "60.0000");
}

TEST(ValueTextTest, CurrencyTextIsReadInEveryRegionalNumberFormat) {
  struct Case {
    const char* text;
    bool ok;
    int64_t tenThousandths;
  };
  // "1.234,50" reads 1234.50 because the last of point and comma is the decimal one. A lone comma
  // is decimal, so "1,234" is 1.234, that is 12340. Spaces, no-break and narrow no-break spaces
  // around the number are accepted, but a thin space is refused even as a group separator.
  const Case cases[] = {
      {"25,0000", true, 250000},
      {"25.0000", true, 250000},
      {"1\u00A0234,0000", true, 12340000},
      {"1\u202F234,50", true, 12345000},
      {"1 234,50", true, 12345000},
      {"-1 234 567,5", true, -12345675000},
      {"1'234.50", true, 12345000},
      {"1.234,50", true, 12345000},
      {"1,234.50", true, 12345000},
      {"1.234.567,89", true, 12345678900},
      {"1,234", true, 12340},  // a lone comma is a decimal comma
      {"0,00005", true, 1},
      {",5", true, 5000},
      {"\u00A025,5\u202F ", true, 255000},
      {"1,5e+3", true, 15000000},
      {"1,2,3", false, 0},  // a decimal separator stands once
      {"1.2,3.4", false, 0},
      {"1,234.5,6", false, 0},
      {"1 234.5 6", false, 0},  // groups only in the whole part
      {"1  234", false, 0},     // one separator between two digits
      {"' 25", false, 0},
      {"25'", false, 0},
      {"- 25", false, 0},
      {"1 e5", false, 0},
      {"1,5 e3", false, 0},
      {"25;0000", false, 0},
      {"1\u2009234", false, 0},  // a thin space is no group separator
      {",", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(db::parseCurrencyText(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.tenThousandths) << c.text;
    }
  }
  // The minus sign is kept though the whole part is zero: -5 ten-thousandths is "-0.0005".
  EXPECT_EQ(db::currencyText(-5), "-0.0005");
}

// A group separator stands only between groups of three digits after a first
// group of one to three: a mistyped amount is refused, not taken for another.
// Integer and yes/no cells keep groups of any length.
TEST(ValueTextTest, AmountGroupsAreOfThreeDigits) {
  struct Case {
    const char* text;
    bool amount;             // whether parseCurrencyText reads it
    int64_t tenThousandths;  // what it reads, when it does
    bool number;             // whether parseNumberText reads it
    int64_t asNumber;        // what parseNumberText reads, when it does
  };
  // Each row gives both readers the same text. parseNumberText accepts groups of any length, so
  // "3.0.0,0" is 300 for it and refused as an amount. "12,34,5" and "1.234.567" are refused by
  // both readers, so group length is not their only test.
  const Case cases[] = {
      {"1.234,5", true, 12345000, true, 12345000},
      {"1 234,50", true, 12345000, true, 12345000},
      {"1'234.50", true, 12345000, true, 12345000},
      {"1,234.50", true, 12345000, true, 12345000},
      {"25,0000", true, 250000, true, 250000},
      {"25.0000", true, 250000, true, 250000},
      {"30", true, 300000, true, 300000},
      {"3,000", true, 30000, true, 30000},  // a lone comma is a decimal comma
      {"123 456", true, 1234560000, true, 1234560000},
      {"-1 234", true, -12340000, true, -12340000},
      {"1 234 567,5", true, 12345675000, true, 12345675000},
      {"1.234.567,5", true, 12345675000, true, 12345675000},
      {"1\u202F234e2", true, 1234000000, true, 1234000000},
      {"3.0,00", false, 0, true, 300000},
      {"3 0", false, 0, true, 300000},
      {"3'0", false, 0, true, 300000},
      {"3\u00A00", false, 0, true, 300000},
      {"3.0.0,0", false, 0, true, 3000000},
      {"1234 567", false, 0, true, 12345670000},  // a first group of four
      {"1 2345", false, 0, true, 123450000},      // a last group of four
      {"1 23,5", false, 0, true, 1235000},        // a last group of two
      {"1 234 56", false, 0, true, 1234560000},
      {"1'23e2", false, 0, true, 123000000},
      {"12,34,5", false, 0, false, 0},
      {"1.234.567", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(db::parseCurrencyText(c.text, &value), c.amount) << c.text;
    if (c.amount) {
      EXPECT_EQ(value, c.tenThousandths) << c.text;
    }
    // Reset so that the second reader's result is not confused with what the first one left.
    value = 0;
    EXPECT_EQ(db::parseNumberText(c.text, &value), c.number) << c.text;
    if (c.number) {
      EXPECT_EQ(value, c.asNumber) << c.text;
    }
  }
}

TEST(ValueTextTest, ExactNumericCarriesTheTenThousandths) {
  struct Case {
    int64_t tenThousandths;
    uint8_t sign;
    std::array<uint8_t, 16> magnitude;
  };
  // 600000 is 0x0927C0, stored low byte first as C0 27 09. INT64_MIN's magnitude is 2^63, which no
  // positive int64 holds but the 16 bytes do. Zero carries sign 1, like the positive values.
  const Case cases[] = {
      {600000, 1, {0xC0, 0x27, 0x09}},  // 60.0000
      {0, 1, {}},
      {-5, 0, {0x05}},
      {INT64_MAX, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {INT64_MIN, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    const db::ExactNumeric numeric = db::exactNumeric(c.tenThousandths);
    EXPECT_EQ(numeric.precision, 19) << c.tenThousandths;
    EXPECT_EQ(numeric.scale, 4) << c.tenThousandths;
    EXPECT_EQ(numeric.sign, c.sign) << c.tenThousandths;
    EXPECT_EQ(numeric.magnitude, c.magnitude) << c.tenThousandths;
  }
}

TEST(ValueTextTest, DateTextIsReadOnlyWhenItNamesAMoment) {
  // Refusals cover a 29 February outside a leap year, hour 24, a fraction point with no digits, a
  // trailing zone letter, an hour without minutes and a one-digit month. A fraction that is read
  // is dropped, as the written form shows.
  const struct {
    const char* text;
    bool ok;
    const char* written;  // as dateText writes the value back
  } cases[] = {
      {"2025-10-12 20:30:00", true, "2025-10-12 20:30:00"},
      {"2025-10-12T20:30:00", true, "2025-10-12 20:30:00"},
      {"2025-10-12 20:30:00.123", true, "2025-10-12 20:30:00"},
      {"2025-10-12 20:30", true, "2025-10-12 20:30:00"},
      {"2025-10-12", true, "2025-10-12 00:00:00"},
      {"2024-02-29 00:00:00", true, "2024-02-29 00:00:00"},
      {"2025-02-29 00:00:00", false, ""},
      {"2025-10-12 24:00:00", false, ""},
      {"2025-10-12 20:30:00.", false, ""},
      {"2025-10-12 20:30:00Z", false, ""},
      {"2025-10-12 20", false, ""},
      {"2025-1-12", false, ""},
      {"12/10/2025", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    OleDate date;
    EXPECT_EQ(db::parseDateText(c.text, &date), c.ok) << c.text;
    // Only a date that was read is written back, so dateText must succeed for each of them.
    if (!c.ok) continue;
    std::string written;
    ASSERT_TRUE(db::dateText(date, &written)) << c.text;
    EXPECT_EQ(written, c.written) << c.text;
  }
}

}  // namespace
}  // namespace orbiloge

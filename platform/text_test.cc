/*
 * Checks the text helpers, most of them through tables of inputs and expected results that print
 * the input on failure. The cases pin the edge behaviour callers rely on: empty and digitless
 * input reading as 0, clamping where a wrap would give a small number, and masking that stops
 * after one pass. They also cover one U+FFFD per ill-formed sequence and trimming that stops at
 * the first character outside each blank set. Expectations tied to the Windows ANSI code page run
 * only on Windows, and the one needing code page 1252 only when it is active.
 */
#include "platform/text.h"

#include <cctype>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows_api.h"
#endif

namespace orbiloge {
namespace {

// "12.50" stops at the point and "- 3" at the blank after the sign. "-2147483648" checks that the
// modular negation lands on INT32_MIN.
TEST(LeadingIntTest, ReadsAsAtoiDoes) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"12", 12},
      {"  \t7jours", 7},
      {"-3", -3},
      {"+4", 4},
      {"12.50", 12},
      {"- 3", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(leadingInt(c.text), c.expected) << c.text;
}

// Every value past the 32-bit range must read as the nearer bound, whatever its digit count.
TEST(ClampedLeadingIntTest, ClampsAsTheRunTimeWtoiDoes) {
  const int32_t max = std::numeric_limits<int32_t>::max();
  const int32_t min = std::numeric_limits<int32_t>::min();
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"3", 3},
      {"", 0},
      {"abc", 0},
      {"7jours", 7},
      {"-2", -2},
      {"+5", 5},
      {"  12", 12},
      {"\t\n 12 34", 12},
      {"- 5", 0},
      {"--5", 0},
      {"0x10", 0},
      {"007", 7},
      {"2147483647", max},
      {"2147483648", max},
      {"99999999999999999999999", max},
      {"18446744073709551617", max},  // 2^64 + 1: a 64-bit wrap would read 1
      {"-2147483648", min},
      {"-2147483649", min},
      {"-99999999999999999999999", min},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clampedLeadingInt(c.text), c.expected) << '"' << c.text << '"';
  }
}

// "999999999999999999" is the largest 18-digit number. "-9223372036854775807" must still negate to
// -max, while one more unit reaches min. The long run of leading zeros shows that zeros add
// nothing to the magnitude.
TEST(ClampedLeadingInt64Test, ReadsEveryNumberOfEighteenDigitsAndClampsBeyond) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  const struct {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"-0", 0},
      {" \t+7#3", 7},
      {"- 5", 0},
      {"4294967295 [x]", 4294967295},
      {"4294967296", 4294967296},
      {"-2147483649", -2147483649},
      {"000000000000000000000000012", 12},
      {"999999999999999999", 999999999999999999},
      {"9223372036854775807", max},
      {"9223372036854775808", max},
      {"18446744073709551617", max},  // 2^64 + 1: a wrap would read 1
      {"99999999999999999999999", max},
      {"-9223372036854775807", -max},
      {"-9223372036854775808", min},
      {"-9223372036854775809", min},
      {"-99999999999999999999999", min},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clampedLeadingInt64(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(WithoutSecretTest, MasksEveryOccurrence) {
  EXPECT_EQ(withoutSecret("Not a valid password: s3cret.", "s3cret"),
            "Not a valid password: ****.");
  // Two masks appear because the search restarts after each replacement.
  EXPECT_EQ(withoutSecret("ab ab", "ab"), "**** ****");
  EXPECT_EQ(withoutSecret("xaby", "ab"), "x****y");
  EXPECT_EQ(withoutSecret("nothing here", ""), "nothing here");
  // A secret made of the mask's own characters is masked once, not forever.
  EXPECT_EQ(withoutSecret("pw **", "**"), "pw ****");
  // Five single stars each become the four-star mask, twenty in all, because the inserted stars
  // are not searched again.
  EXPECT_EQ(withoutSecret("a*****b", "*"), "a********************b");
}

TEST(WithoutSecretTest, WholeWordsLeaveLongerWordsAlone) {
  EXPECT_EQ(withoutSecret("host: u", "u", SecretMatch::kWholeWord), "host: ****");
  EXPECT_EQ(withoutSecret("Couldn't connect to u.", "u", SecretMatch::kWholeWord),
            "Couldn't connect to ****.");
  // The underscore counts as a boundary, but each "u" touches a letter or digit on its other side,
  // so nothing is masked.
  EXPECT_EQ(withoutSecret("user_u9", "u", SecretMatch::kWholeWord), "user_u9");
}

TEST(AsciiTest, PrefixesIgnoreTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char* text;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"HTTPS://x", "https://", true},
      {"odbc:DSN=a", "ODBC:", true},
      {"odb", "odbc:", false},
      {"", "", true},
      {"x", "", true},
      {"École", "é", false},
      {"numberprice1", "NumberPrice", true},
  };
  // An empty prefix starts any text, and "École" does not start with "é" because only ASCII
  // letters fold.
  for (const Case& c : cases) {
    EXPECT_EQ(startsWithIgnoringAsciiCase(c.text, c.prefix), c.starts) << c.text << " " << c.prefix;
  }
}

TEST(AsciiTest, HexDigitsOfEitherCase) {
  const std::string digits = "0123456789abcdef";
  for (size_t n = 0; n < digits.size(); ++n) {
    EXPECT_EQ(hexDigitValue(digits[n]), static_cast<int>(n)) << digits[n];
    EXPECT_EQ(hexDigitValue(static_cast<char>(std::toupper(digits[n]))), static_cast<int>(n));
  }
  // The list includes a byte above 0x7F, which is a negative char where char is signed.
  for (char c : {'g', 'G', ' ', '/', ':', '@', '`', '\0', '\xC3'})
    EXPECT_EQ(hexDigitValue(c), -1) << int{c};
}

// The overlong, surrogate and beyond-U+10FFFF rows all fail on the second byte, so each
// replacement covers one byte; the cut-short row covers two.
TEST(Utf8Test, DecodesByTheTableOfWellFormedSequences) {
  const struct {
    const char* text;
    char32_t code;
    size_t length;
    bool wellFormed;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE2\x82\xAC", U'\u20AC', 3, true},
      {"\xF0\x9F\x8E\xAD", U'\U0001F3AD', 4, true},
      {"\xE9m", 0xFFFD, 1, false},             // a Latin-1 byte
      {"\xE2\x82", 0xFFFD, 2, false},          // cut short: one replacement
      {"\xC0\xAF", 0xFFFD, 1, false},          // overlong
      {"\xE0\x80\x80", 0xFFFD, 1, false},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // a surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // beyond U+10FFFF
      {"\x80", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Character character = decodeUtf8(c.text, 0);
    EXPECT_EQ(character.code, c.code) << c.text;
    EXPECT_EQ(character.length, c.length) << c.text;
    EXPECT_EQ(character.wellFormed, c.wellFormed) << c.text;
  }
}

TEST(Utf8Test, Utf16RoundTrip) {
  const std::string text = "Th\xC3\xA9\xC3\xA2tre \xE2\x82\xAC \xF0\x9F\x8E\xAD";
  const std::u16string utf16 = utf16FromUtf8(text);
  EXPECT_EQ(utf16, u"Th\u00E9\u00E2tre \u20AC \U0001F3AD");
  EXPECT_EQ(utf8FromUtf16(utf16), text);
  // The start "E2 82" of a three-byte character is cut off by "z" and becomes a single U+FFFD.
  EXPECT_EQ(utf16FromUtf8("a\xE2\x82z"), u"a\uFFFDz");
  // A lone high surrogate followed by an ordinary unit becomes EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(utf8FromUtf16(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
}

TEST(Utf8Test, IllFormedSequencesBecomeOneReplacementEach) {
  const struct {
    std::string text;
    std::string wellFormed;
  } rows[] = {
      {"", ""},
      {"cr\xC3\xA8me \xF0\x9F\x8E\xAD", "cr\xC3\xA8me \xF0\x9F\x8E\xAD"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      {"\xC0\xAF!", "\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // Outside Windows utf8FromSystemText matches wellFormedUtf8, so each row checks both. "C0 AF"
  // gives two replacements, since C0 is never a lead byte and AF then stands alone; an embedded
  // NUL is well formed and kept.
  for (const auto& row : rows) {
    EXPECT_EQ(wellFormedUtf8(row.text), row.wellFormed) << row.text;
#ifndef _WIN32
    EXPECT_EQ(utf8FromSystemText(row.text), row.wellFormed) << row.text;
#endif
  }
#ifdef _WIN32
  // A system text in the ANSI code page: the byte for "é" in Western Europe.
  if (GetACP() == 1252) {
    // Byte E9 means "é" only in code page 1252, so this row runs only there.
    EXPECT_EQ(utf8FromSystemText("caf\xE9"), "caf\xC3\xA9");
  }
  // Well-formed UTF-8 is never reread in the ANSI code page, whatever that page is.
  EXPECT_EQ(utf8FromSystemText("cr\xC3\xA8me"), "cr\xC3\xA8me");
#endif
}

TEST(HashTest, Fnv1a64KnownValues) {
  // The published FNV-1a 64-bit test vectors.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  // Bytes above 0x7F count as unsigned: "é" is C3 A9.
  EXPECT_EQ(fnv1a64("\xc3\xa9"),
            ((0xcbf29ce484222325ull ^ 0xc3) * 0x100000001b3ull ^ 0xa9) * 0x100000001b3ull);
}

TEST(CharactersTest, CountAndCutByCodePoint) {
  // "é" takes two bytes, one of them a continuation, so nine bytes count as eight characters.
  EXPECT_EQ(characterCount("Décembre"), 8u);
  EXPECT_EQ(characterCount(" à "), 3u);
  // Cutting after one character keeps both bytes of "É".
  EXPECT_EQ(firstCharacters("Élodie", 1), "É");
  EXPECT_EQ(firstCharacters("aé", 2), "aé");
  EXPECT_EQ(firstCharacters("aéb", 2), "aé");
  EXPECT_EQ(firstCharacters("abc", 10), "abc");
  // A limit of zero gives an empty text.
  EXPECT_EQ(firstCharacters("abc", 0), "");
}

TEST(TextTest, EachSetOfBlanksIsDroppedAroundATextOnly) {
  struct Case {
    const char* text;
    const char* typed;  // spaces and tabs
    const char* value;  // spaces, tabs, CR and LF
    const char* name;   // spaces
  };
  // Each row shows where one set stops. The tab in the second row survives withoutSpaces. In the
  // fifth row, CR and LF stop the typed trim before it reaches the inner spaces. U+00A0 is two
  // bytes that belong to no set, so it stays in every result.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t ", "", "", "\t"},
      {" a b ", "a b", "a b", "a b"},
      {"\ta\t", "a", "a", "\ta\t"},
      {"\r\n a \r\n", "\r\n a \r\n", "a", "\r\n a \r\n"},
      {" \u00a0a\u00a0 ", "\u00a0a\u00a0", "\u00a0a\u00a0", "\u00a0a\u00a0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(withoutTypedBlanks(c.text), c.typed);
    EXPECT_EQ(withoutValueBlanks(c.text), c.value);
    EXPECT_EQ(withoutSpaces(c.text), c.name);
  }
}

}  // namespace
}  // namespace orbiloge

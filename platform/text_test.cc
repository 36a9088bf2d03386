#include "platform/text.h"

#include <gtest/gtest.h>

namespace orbiloge {
namespace {

TEST(LeadingIntTest, ReadsAsAtoiDoes) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"", 0},          {"abc", 0},         {"12", 12},       {"  \t7jours", 7},
      {"-3", -3},       {"+4", 4},          {"12.50", 12},    {"- 3", 0},
      {"007", 7},       {"2147483647", 2147483647},          {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(leadingInt(c.text), c.expected) << c.text;
}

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

TEST(CharactersTest, CountAndCutByCodePoint) {
  EXPECT_EQ(characterCount("Décembre"), 8u);
  EXPECT_EQ(characterCount(" à "), 3u);
  EXPECT_EQ(firstCharacters("Élodie", 1), "É");
  EXPECT_EQ(firstCharacters("aé", 2), "aé");
  EXPECT_EQ(firstCharacters("aéb", 2), "aé");
  EXPECT_EQ(firstCharacters("abc", 10), "abc");
  EXPECT_EQ(firstCharacters("abc", 0), "");
}

}  // namespace
}  // namespace orbiloge

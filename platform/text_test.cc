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

#include "platform/json_repair.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace orbiloge {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(RepairJsonTest, FaultsInsideStringsBecomeReplacementCharacters) {
  struct Case {
    std::string body;
    std::string repaired;
  } cases[] = {
      // A Latin-1 byte in a UTF-8 text.
      {"{\"n\":\"Jos\xE9\"}", "{\"n\":\"Jos" + kFFFD + "\"}"},
      // Cut inside a character: its valid beginning is one fault.
      {"{\"n\":\"a\xE2\x82\"}", "{\"n\":\"a" + kFFFD + "\"}"},
      {"{\"n\":\"\xF0\x9F\x98\"}", "{\"n\":\"" + kFFFD + "\"}"},
      {"{\"n\":\"\xF0\x9F\x98x\"}", "{\"n\":\"" + kFFFD + "x\"}"},
      // Bytes that begin no sequence, overlong forms, surrogates and values
      // beyond U+10FFFF: one fault per byte that cannot go on.
      {"{\"n\":\"\xFF\x80\"}", "{\"n\":\"" + kFFFD + kFFFD + "\"}"},
      {"{\"n\":\"\xC0\xAF\"}", "{\"n\":\"" + kFFFD + kFFFD + "\"}"},
      {"{\"n\":\"\xE0\x80\xAF\"}", "{\"n\":\"" + kFFFD + kFFFD + kFFFD + "\"}"},
      {"{\"n\":\"\xED\xA0\x80\"}", "{\"n\":\"" + kFFFD + kFFFD + kFFFD + "\"}"},
      {"{\"n\":\"\xF4\x90\x80\x80\"}", "{\"n\":\"" + kFFFD + kFFFD + kFFFD + kFFFD + "\"}"},
      // A body cut in a string.
      {"{\"n\":\"\xC3", "{\"n\":\"" + kFFFD},
      // Member names are strings too.
      {"{\"k\xE9y\":1}", "{\"k" + kFFFD + "y\":1}"},
      // Escapes of a surrogate that is not half of a pair.
      {R"({"n":"Zo\ud83d"})", "{\"n\":\"Zo" + kFFFD + "\"}"},
      {R"({"n":"\ud83dabc"})", "{\"n\":\"" + kFFFD + "abc\"}"},
      {R"({"n":"\uD83D\u0041"})", "{\"n\":\"" + kFFFD + "\\u0041\"}"},
      {R"({"n":"\ude00!"})", "{\"n\":\"" + kFFFD + "!\"}"},
      {R"({"n":"\ud83d\ud83d\ude00"})", "{\"n\":\"" + kFFFD + "\\ud83d\\ude00\"}"},
      {R"({"n":"\ude00\ud83d"})", "{\"n\":\"" + kFFFD + kFFFD + "\"}"},
      {R"({"n":"\"\ud83d"})", "{\"n\":\"\\\"" + kFFFD + "\"}"},
      // Ill-formed bytes right after a backslash.
      {"{\"n\":\"\\\xE9\"}", "{\"n\":\"\\" + kFFFD + "\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const RepairedJson result = repairJson(c.body);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.text, c.repaired);
    EXPECT_TRUE(result.oversizedNumbers.empty());
  }
}

TEST(RepairJsonTest, RawControlCharactersInsideStringsAreEscaped) {
  struct Case {
    std::string body;
    std::string repaired;
  } cases[] = {
      {"{\"n\":\"Jean\tDupont\"}", R"({"n":"Jean\tDupont"})"},
      {"{\"n\":\"rue\r\nde la Paix\n\"}", R"({"n":"rue\r\nde la Paix\n"})"},
      {"{\"n\":\"\b\f\x01\x1f\"}", R"({"n":"\b\f\u0001\u001f"})"},
      {std::string("{\"n\":\"a\0b\"}", 11), R"({"n":"a\u0000b"})"},
      // In a member name, beside an escaped quote, and with a UTF-8 fault.
      {"{\"k\ty\":\"\\\"\t\xE9\"}", "{\"k\\ty\":\"\\\"\\t" + kFFFD + "\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const RepairedJson result = repairJson(c.body);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.text, c.repaired);
    EXPECT_TRUE(nlohmann::json::accept(result.text)) << result.text;
  }
  // Read back, each string holds its characters as they were.
  const nlohmann::json read =
      nlohmann::json::parse(repairJson(std::string("{\"n\":\"a\tb\n\0c\"}", 14)).text);
  EXPECT_EQ(read["n"].get<std::string>(), std::string("a\tb\n\0c", 6));
}

TEST(RepairJsonTest, SoundOrForeignTextIsLeftAlone) {
  const std::string bodies[] = {
      "",
      R"({"n":"\ud83d\ude00 \uD83D\uDE00 \u00e9 \\ud83d \" \\"})",
      "{\"n\":\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBD\"}",
      // Numbers as strings, and a double's extremes.
      R"({"s":"1e400","a":[1e308,-1.7976931348623157e308,1e-400,-0.0,0e99999,0.001e310,0.0001e312]})",
      R"({"a":[123456789012345678901234567890,1.7976931348623158e308,4294967297]})",
      // Faults outside strings, and no JSON at all, are the parser's to refuse.
      "{\xFF:1}",
      "<html><body>\xE9t\xE9</body></html>",
      "{\"n\": 1e400.5}",
      "{\"n\": 01e400}",
      "{\"n\": 1.e400}",
      "{\"n\": 1e}",
      R"({"n":"\q\u12"})",
      // The parser reads nothing after a NUL byte outside strings.
      std::string("{\"n\":1}\0\"\xE9\" 1e400", 17),
      std::string("{\"n\":1}\0\"\t\"", 11),
      // Blanks between values are no part of a string.
      "{\n\t\"n\" :\r\n [1,\t\"a\"]\n}\n",
      // A control character after a backslash is a bad escape, for the
      // parser to refuse.
      "{\"n\":\"\\\t\"}",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const RepairedJson result = repairJson(body);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(result.oversizedNumbers.empty());
  }
}

TEST(RepairJsonTest, NumbersTooLargeForADoubleBecomeZeroAndAreListed) {
  const std::string digits400 = "1" + std::string(399, '7');
  struct Case {
    std::string body;
    std::string repaired;
    std::vector<std::pair<size_t, std::string>> oversized;
  } cases[] = {
      {R"({"n":1e400})", R"({"n":0})", {{0, "1e400"}}},
      {R"({"n":-1E+400,"m":2})", R"({"n":0,"m":2})", {{0, "-1E+400"}}},
      {R"({"a":[1,"2",3.5e308,{"b":-0.5e310}],"c":1.8e308})",
       R"({"a":[1,"2",0,{"b":0}],"c":0})",
       {{1, "3.5e308"}, {2, "-0.5e310"}, {3, "1.8e308"}}},
      {"{\"n\":" + digits400 + "}", R"({"n":0})", {{0, digits400}}},
      {R"({"n":0.0001e313, "m":1e999999999999999999999})",
       R"({"n":0, "m":0})",
       {{0, "0.0001e313"}, {1, "1e999999999999999999999"}}},
      // With a string fault beside it.
      {"{\"n\":1e400,\"s\":\"\xE9\"}", "{\"n\":0,\"s\":\"" + kFFFD + "\"}", {{0, "1e400"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const RepairedJson result = repairJson(c.body);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.text, c.repaired);
    std::vector<std::pair<size_t, std::string>> oversized;
    for (const OversizedNumber& number : result.oversizedNumbers) {
      oversized.emplace_back(number.ordinal, number.written);
    }
    EXPECT_EQ(oversized, c.oversized);
  }
}

// What the repair is for: bodies the parser refuses whole are read after it,
// and its result is stable.
TEST(RepairJsonTest, RepairedBodiesParse) {
  const std::string bodies[] = {
      "{\"items\":[{\"n\":\"Jos\xE9\"},{\"n\":\"Zo\\ud83d\"},{\"v\":1e400},{\"v\":-1e400}]}",
      "{\"a\":\"\xF0\x9F\x98\",\"b\":\"\\ude00\\ud800\",\"c\":[1e309,\"\xC0\"]}",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(nlohmann::json::accept(body));
    const RepairedJson result = repairJson(body);
    ASSERT_TRUE(result.changed);
    EXPECT_TRUE(nlohmann::json::accept(result.text)) << result.text;
    EXPECT_FALSE(repairJson(result.text).changed);
  }
}

}  // namespace
}  // namespace orbiloge

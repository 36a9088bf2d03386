/*
 * Exercises JsonDocument against one shop answer and many smaller bodies; every read needs a
 * successful load first, then find resolves a path of member names and "[n]" indexes. The cases
 * check that scalars keep their written text, and that the typed reads take their values from that
 * text. They also check that a failed load clears the document, and that depth, duplicate members
 * and numbers too large for a double follow the rules of json_document.h.
 */
#include "platform/json_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orbiloge {
namespace {

// Holds spellings that a reformatting parser would change (25.50, 0.0, -1.5E+2, 1e3), an integer
// past 64 bits, accented text, a null, a quantity string with trailing words, a "TRUE" string and
// arrays nested under "$and".
const char kOrders[] = R"({
  "totalCount": 2, "partialIncludes": false, "ratio": 1e3, "big": 123456789012345678901234,
  "query": {"filterTree": {"$and": [
      {"_dateCreated": {"$gte": "2024-05-07T08:45:42.804Z"}},
      {"paymentStatus": "PAID"}]},
    "orderBy": []},
  "items": [
    {"number": 1042, "paymentStatus": "PAID", "_dateCreated": "2024-11-03T18:41:57.230Z",
     "archived": true,
     "shippingInfo": {"pickupDetails": {"firstName": "Élodie", "lastName": null,
                                         "phone": "+33612345678"}},
     "totals": {"total": 25.50, "tax": 0.0, "quantity": 3, "subtotal": -1.5E+2},
     "lineItems": [
       {"price": 12.50, "quantity": 2, "options": [
          {"option": "Séance", "selection": "Le 12 Octobre à 20H30"},
          {"option": "Formule", "selection": "Spectacle Uniquement"}]},
       {"price": "7", "quantity": "4 places", "options": {}}]},
    {"number": 1043, "paymentStatus": "paid", "shippingInfo": {"pickupDetails": null},
     "totals": {"total": "TRUE"}, "lineItems": [], "flag": "True"}
  ]
})";

// The body as an owning std::string; load only views it during the call, while the tree keeps its
// own copy of every text.
std::string ordersBody() { return kOrders; }

TEST(JsonDocumentTest, ReadsScalarsAsWrittenByPath) {
  JsonDocument document;
  // ASSERT stops the test on a failed load, since every later read would only find nothing.
  ASSERT_TRUE(document.load(ordersBody()));
  // Containers read as nothing: "items[0]" and "query.orderBy" exist but are not scalars, and
  // "totalCount[0]" indexes into a number, which element refuses.
  struct Case {
    // The 24-digit "big" overflows 64 bits but fits in a double, so the parser hands it over with
    // its written text and it reads as an ordinary number.
    const char* path;
    // std::nullopt marks a path that must read nothing; textOf must then give the empty text.
    std::optional<std::string> text;
  } cases[] = {
      {"totalCount", "2"},
      {"partialIncludes", "false"},
      {"ratio", "1e3"},
      {"big", "123456789012345678901234"},
      {"items[0].number", "1042"},
      {"items[0].totals.total", "25.50"},
      {"items[0].totals.tax", "0.0"},
      {"items[0].totals.subtotal", "-1.5E+2"},
      {"items[0].archived", "true"},
      {"items[0].shippingInfo.pickupDetails.firstName", "Élodie"},
      {"items[0].shippingInfo.pickupDetails.lastName", "null"},
      {"items[0].lineItems[0].price", "12.50"},
      {"items[0].lineItems[0].options[1].option", "Formule"},
      {"items[0].lineItems[0].options[1].selection", "Spectacle Uniquement"},
      {"items[0].lineItems[0].options[0].selection", "Le 12 Octobre à 20H30"},
      {"items[0].lineItems[1].price", "7"},
      {"query.filterTree.$and[0]._dateCreated.$gte", "2024-05-07T08:45:42.804Z"},
      {"query.filterTree.$and[1].paymentStatus", "PAID"},
      {"items[1].paymentStatus", "paid"},
      // Missing members, indexes out of range, containers and broken paths.
      {"items[0].missing", std::nullopt},
      {"items[2].number", std::nullopt},
      {"items[0]", std::nullopt},
      {"items", std::nullopt},
      {"query.orderBy", std::nullopt},
      {"items[1].shippingInfo.pickupDetails.firstName", std::nullopt},
      {"items[-1].number", std::nullopt},
      {"items[x].number", std::nullopt},
      {"items[].number", std::nullopt},
      {"items[0.number", std::nullopt},
      {"items[0]number", std::nullopt},
      {"items[99999999999].number", std::nullopt},
      {"totalCount[0]", std::nullopt},
      {"totalCount.value", std::nullopt},
      {"[0]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each path is checked with both reads, so stringOf and textOf cannot disagree about a missing
    // value.
    EXPECT_EQ(document.stringOf(c.path), c.text) << c.path;
    EXPECT_EQ(document.textOf(c.path), c.text.value_or("")) << c.path;
  }
}

TEST(JsonDocumentTest, IntegersBooleansAndArraySizes) {
  JsonDocument document;
  ASSERT_TRUE(document.load(ordersBody()));
  // intOf reads as atoi does, a sign then digits up to the first other character, so "25.50" gives
  // 25, "-1.5E+2" gives -1 and "4 places" gives 4; text with no leading digits, a missing path or
  // an array gives 0.
  struct IntCase {
    const char* path;
    int32_t value;
  } ints[] = {
      {"items[0].number", 1042},
      {"items[0].totals.total", 25},          // "25.50" read up to the point
      {"items[0].totals.subtotal", -1},       // "-1.5E+2"
      {"items[0].lineItems[1].quantity", 4},  // "4 places"
      {"items[0].lineItems[1].price", 7},     // a string holding digits
      {"items[0].paymentStatus", 0},
      {"items[0].missing", 0},
      {"items[0].lineItems", 0},
  };
  for (const auto& c : ints) EXPECT_EQ(document.intOf(c.path), c.value) << c.path;

  // boolOf compares the text with "true" in any letter case, so the strings "TRUE" and "True"
  // count, while "false", a number, a missing path and an object give false.
  struct BoolCase {
    const char* path;
    bool value;
  } bools[] = {
      {"items[0].archived", true}, {"items[1].totals.total", true},  // "TRUE"
      {"items[1].flag", true},     {"partialIncludes", false},      {"items[0].number", false},
      {"items[0].missing", false}, {"items[0].totals", false},
  };
  for (const auto& c : bools) EXPECT_EQ(document.boolOf(c.path), c.value) << c.path;

  // sizeOfArray counts children of an array node only: an empty object, a number, a null and a
  // missing path give -1, while an empty array gives 0.
  struct SizeCase {
    const char* path;
    int32_t size;
  } sizes[] = {
      {"items", 2},
      {"items[0].lineItems", 2},
      {"items[0].lineItems[0].options", 2},
      {"items[0].lineItems[1].options", -1},  // an object, not an array
      {"items[1].lineItems", 0},
      {"query.orderBy", 0},
      {"query.filterTree.$and", 2},
      {"items[0].number", -1},
      {"items[1].shippingInfo.pickupDetails", -1},  // null
      {"nothing", -1},
  };
  for (const auto& c : sizes) EXPECT_EQ(document.sizeOfArray(c.path), c.size) << c.path;
}

TEST(JsonDocumentTest, AnIndexOutsideTheArrayOrNotANumberReadsNothing) {
  JsonDocument document;
  ASSERT_TRUE(document.load(ordersBody()));
  // Both orders read first, so the failures below come from the index and not from the document.
  EXPECT_EQ(document.textOf("items[1].number"), "1043");
  EXPECT_EQ(document.textOf("items[0].number"), "1042");
  // Negative, out-of-range, non-digit, empty and unclosed indexes all end find with nothing; the
  // 11-digit index passes INT32_MAX while its digits accumulate and is refused before it could
  // overflow.
  for (const char* path : {"items[-1].number", "items[2].number", "items[i].number",
                           "items[].number", "items[99999999999].number", "items[0"}) {
    EXPECT_EQ(document.stringOf(path), std::nullopt) << path;
  }
}

TEST(JsonDocumentTest, BodiesThatAreNotAnObjectLeaveItEmpty) {
  // Each body either fails to parse (no text, markup, truncated, trailing text, a second value,
  // single quotes) or parses to a value that is not an object; either way load gives false.
  const char* bodies[] = {
      "",
      "   ",
      "garbage",
      "<html><body>404</body></html>",
      "[{\"items\": []}]",
      "\"text\"",
      "42",
      "null",
      "{\"items\": [1, 2]",
      "{\"a\": 1} trailing",
      "{\"a\": 1}{\"b\": 2}",
      "{'a': 1}",
  };
  for (const char* body : bodies) {
    JsonDocument document;
    EXPECT_FALSE(document.load(body)) << body;
    // A document that never loaded has no root, so every path reads as missing.
    EXPECT_EQ(document.sizeOfArray("items"), -1) << body;
  }
  // A failed load also forgets what an earlier one held.
  JsonDocument document;
  ASSERT_TRUE(document.load(R"({"items": [{"number": 5}]})"));
  EXPECT_EQ(document.intOf("items[0].number"), 5);
  // load resets the root before parsing, so the earlier tree is gone even though this parse fails.
  EXPECT_FALSE(document.load("not json"));
  EXPECT_EQ(document.stringOf("items[0].number"), std::nullopt);
  EXPECT_EQ(document.sizeOfArray("items"), -1);
}

TEST(JsonDocumentTest, AnEmptyObjectLoads) {
  JsonDocument document;
  // An object with no members is still a document, so load succeeds and member lookups simply
  // miss.
  EXPECT_TRUE(document.load("{}"));
  EXPECT_EQ(document.sizeOfArray("items"), -1);
  // Whitespace around the object is allowed, and the empty array reads 0 where the missing one
  // read -1.
  EXPECT_TRUE(document.load(" {\"items\": []} \n"));
  EXPECT_EQ(document.sizeOfArray("items"), 0);
}

// "{"a":" repeated, then a value, then the closing braces: `depth` objects.
std::string nestedObjects(int depth, const char* innermost) {
  // For depth 3 and innermost "{}" the body is {"a":{"a":{}}}: depth-1 wrappers around the
  // innermost value, which is the last level when it is an object.
  std::string body;
  for (int n = 1; n < depth; ++n) body += "{\"a\":";
  body += innermost;
  for (int n = 1; n < depth; ++n) body += "}";
  return body;
}

TEST(JsonDocumentTest, NestingIsBounded) {
  JsonDocument document;
  // The outermost object is level 1.
  ASSERT_TRUE(document.load(nestedObjects(JsonDocument::kMaxDepth, "{\"v\": \"deep\"}")));
  // The path walks the 255 wrapping "a" members down to the innermost object, then reads its
  // member v.
  std::string path;
  for (int n = 1; n < JsonDocument::kMaxDepth; ++n) path += "a.";
  EXPECT_EQ(document.textOf(path + "v"), "deep");

  // One level more would put 257 containers on the open stack; open refuses the one past
  // kMaxDepth, which aborts the parse.
  EXPECT_FALSE(document.load(nestedObjects(JsonDocument::kMaxDepth + 1, "{}")));
  // The failed load dropped the deep tree loaded just before, so "a" reads nothing.
  EXPECT_EQ(document.stringOf("a"), std::nullopt);
  // Here the innermost value is an array at level 256, which still fits; its element is a scalar
  // and opens nothing.
  EXPECT_TRUE(document.load(nestedObjects(JsonDocument::kMaxDepth, "[1]")));
  // "[[1]]" puts an inner array at level 257 and is refused like the object above.
  EXPECT_FALSE(document.load(nestedObjects(JsonDocument::kMaxDepth, "[[1]]")));

  // Far deeper than any stack could recurse: refused without harm.
  std::string hostile = "{\"a\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  // open stops the parse at level 257, so the tree holds at most kMaxDepth levels however deep the
  // body goes.
  EXPECT_FALSE(document.load(hostile));
  hostile = "{\"a\":" + std::string(1000000, '[');
  // The unclosed body fails the same way, at the 257th level, before its missing brackets matter.
  EXPECT_FALSE(document.load(hostile));
}

TEST(JsonDocumentTest, FirstOfDuplicatedMembersIsRead) {
  JsonDocument document;
  ASSERT_TRUE(document.load(R"({"paymentStatus": "NOT_PAID", "paymentStatus": "PAID"})"));
  // member scans children in order and returns the first matching key, so the earlier NOT_PAID
  // wins over the later PAID.
  EXPECT_EQ(document.textOf("paymentStatus"), "NOT_PAID");
}

TEST(JsonDocumentTest, OnlyJsonTextIsJson) {
  struct Case {
    const char* body;
    bool json;
    // json says whether the body parses as JSON at all; object says whether load also kept it as a
    // document.
    bool object;
  } cases[] = {
      {"{}", true, true},
      {"[{\"items\": []}]", true, false},
      {"\"text\"", true, false},
      {" 42 ", true, false},
      {"null", true, false},
      {"[[1, {\"a\": [2]}], 3]", true, false},
      {"", false, false},
      {"<html><body>404</body></html>", false, false},
      {"{\"items\": [1, 2]", false, false},
      {"[1] trailing", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    JsonDocument document;
    // load's result follows object and isJson follows json: a top-level array, string, number or
    // null parses fully but builds nothing.
    EXPECT_EQ(document.load(c.body), c.object);
    EXPECT_EQ(document.isJson(), c.json);
  }
  JsonDocument document;
  EXPECT_FALSE(document.load(nestedObjects(JsonDocument::kMaxDepth + 1, "{}")));
  // A body nested past kMaxDepth stops the parse, so it counts as no JSON at all.
  EXPECT_FALSE(document.isJson());
  // A deep array that is the whole body builds nothing, so it is no fault.
  EXPECT_FALSE(document.load(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_TRUE(document.isJson());
}

// One bad value in one order leaves every other value readable.
TEST(JsonDocumentTest, BadValuesDoNotSpoilTheDocument) {
  const std::string body =
      "{\"items\": [{\"number\": 1, \"name\": \"Jos\xE9\"},"
      " {\"number\": 2, \"name\": \"Zo\\ud83d\", \"total\": 1e400,"
      "  \"lines\": [-1e400, 7]},"
      " {\"number\": 3, \"total\": 25.50}]}";
  JsonDocument document;
  ASSERT_TRUE(document.load(body));
  EXPECT_TRUE(document.isJson());
  EXPECT_EQ(document.sizeOfArray("items"), 3);
  // \xEF\xBF\xBD is U+FFFD in UTF-8, standing where the bad byte or escape was.
  EXPECT_EQ(document.textOf("items[0].name"), "Jos\xEF\xBF\xBD");
  EXPECT_EQ(document.textOf("items[1].name"), "Zo\xEF\xBF\xBD");
  EXPECT_EQ(document.intOf("items[2].number"), 3);
  EXPECT_EQ(document.textOf("items[2].total"), "25.50");
  // A number too large for a double reads as a missing member...
  EXPECT_EQ(document.stringOf("items[1].total"), std::nullopt);
  EXPECT_EQ(document.textOf("items[1].total"), "");
  EXPECT_EQ(document.intOf("items[1].total"), 0);
  EXPECT_FALSE(document.boolOf("items[1].total"));
  EXPECT_EQ(document.sizeOfArray("items[1].total"), -1);
  // ...in an array too, where the elements after it keep their places.
  EXPECT_EQ(document.sizeOfArray("items[1].lines"), 2);
  EXPECT_EQ(document.stringOf("items[1].lines[0]"), std::nullopt);
  EXPECT_EQ(document.textOf("items[1].lines[1]"), "7");
  // ...but its text as written is still there to be reported.
  const JsonValue total = document.valueOf("items[1].total");
  EXPECT_EQ(total.kind, JsonValue::kNumber);
  EXPECT_EQ(total.text, "1e400");
  EXPECT_EQ(document.valueOf("items[1].lines[0]").text, "-1e400");
}

TEST(JsonDocumentTest, ValuesKeepTheirKind) {
  JsonDocument document;
  ASSERT_TRUE(document.load(
      R"({"s": "12", "e": "", "n": 12, "f": -1.50, "t": true, "z": null, "o": {"a": 1},)"
      R"( "a": [1], "big": 123456789012345678901234})"));
  // The string "12" and the number 12 share their text but differ in kind, and containers come
  // back with empty text.
  struct Case {
    const char* path;
    JsonValue::Kind kind;
    const char* text;
  } cases[] = {
      {"s", JsonValue::kString, "12"},
      {"e", JsonValue::kString, ""},
      {"n", JsonValue::kNumber, "12"},
      {"f", JsonValue::kNumber, "-1.50"},
      {"big", JsonValue::kNumber, "123456789012345678901234"},
      {"t", JsonValue::kLiteral, "true"},
      {"z", JsonValue::kLiteral, "null"},
      {"o", JsonValue::kObject, ""},
      {"a", JsonValue::kArray, ""},
      {"o.a", JsonValue::kNumber, "1"},
      {"x", JsonValue::kMissing, ""},
      {"a[1]", JsonValue::kMissing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const JsonValue value = document.valueOf(c.path);
    EXPECT_EQ(value.kind, c.kind);
    EXPECT_EQ(value.text, c.text);
  }
}

TEST(JsonDocumentTest, StringEscapesAreDecoded) {
  JsonDocument document;
  ASSERT_TRUE(document.load(R"({"s": "a\"b\\c\u00e9\n", "n": -0.0, "e": ""})"));
  EXPECT_EQ(document.textOf("s"), "a\"b\\c\xc3\xa9\n");
  // String escapes are decoded, but -0.0 has a fraction and so keeps its written text; an integer
  // -0 would print back as 0.
  EXPECT_EQ(document.textOf("n"), "-0.0");
  // An empty string is present, so stringOf gives an empty value rather than nothing.
  EXPECT_EQ(document.stringOf("e"), std::string());
}

}  // namespace
}  // namespace orbiloge

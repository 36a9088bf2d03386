/*
 * Tests keyWithin, seatListCharacters and fitReserveTexts against worked cases. Each key keyWithin
 * returns is parsed back with readStoredKey to confirm that the order and group survive
 * shortening. The fitReserveTexts test builds one row that mixes text and non-text fields and runs
 * it under a fake environment that captures output. It checks both the printed report lines and
 * that only the key field ever differs from the input.
 */
#include "import/reserve_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "import/reservation_writer.h"
#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

TEST(KeyWithinTest, OnlyTheMailIsShortened) {
  struct Case {
    uint32_t order, group;
    const char* email;
    size_t max;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {1042, 0, "jean@exemple.fr", 100, "1042 [jean@exemple.fr]"},
      {1042, 0, "jean@exemple.fr", 22, "1042 [jean@exemple.fr]"},
      {1042, 0, "jean@exemple.fr", 21, "1042 [jean@exemple.f]"},
      {1042, 1, "jean@exemple.fr", 12, "1042#1 [jea]"},
      // Characters, never bytes, and never half of one.
      {7, 2, "éléonore@exemple.fr", 10, "7#2 [éléo]"},
      // Room for the order and group part only.
      {1042, 1, "jean@exemple.fr", 9, "1042#1 []"},
      // "1042#1" cut to "1042#" would read as another group: no key at all.
      {1042, 1, "jean@exemple.fr", 8, std::nullopt},
      {4294967295u, 99, "", 15, std::nullopt},
      {4294967295u, 99, "", kLongestKeyFrame, "4294967295#99 []"},
  };
  for (const Case& c : cases) {
    // Streaming the e-mail and limit names the failing case, since the cases carry no label.
    EXPECT_EQ(keyWithin(c.order, c.group, c.email, c.max), c.key) << c.email << " " << c.max;
    if (c.key) {
      const StoredKey stored = readStoredKey(*c.key);
      EXPECT_EQ(stored.orderNumber, c.order);
      EXPECT_EQ(stored.groupIndex, c.group);
    }
  }
}

TEST(SeatListCharactersTest, TwoASeatLessOne) {
  EXPECT_EQ(seatListCharacters(0), 0u);
  EXPECT_EQ(seatListCharacters(-3), 0u);
  EXPECT_EQ(seatListCharacters(1), 1u);
  // kLargestSeats of 512 gives 512*2-1 = 1023, the length the header's seat-list bound relies on.
  EXPECT_EQ(seatListCharacters(kLargestSeats), 1023u);
  EXPECT_EQ(seatListCharacters(3), seatList(3, '1').size());
}

// Marks the limits as declared and installs the given column sizes; a plain ColumnLimits{} is the
// undeclared case.
ColumnLimits limitsOf(std::map<std::string, size_t> characters) {
  ColumnLimits limits;
  limits.declared = true;
  limits.textCharacters = std::move(characters);
  return limits;
}

// Each field as "column=text", or as its column and the kind of its value
// when it holds no text.
std::vector<std::string> shown(const RowFields& fields) {
  std::vector<std::string> lines;
  for (const auto& [column, value] : fields) {
    const std::string* text = std::get_if<std::string>(&value);
    // A non-text value shows its variant index after '#', so a change in the kind of value also
    // fails the comparison.
    lines.push_back(text ? column + "=" + *text : column + " #" + std::to_string(value.index()));
  }
  return lines;
}

TEST(FitReserveTextsTest, ShortensTheMailOrLeavesTheGroupOut) {
  const std::string error = "<12>ERROR: commande Wix [1042] : colonne ";
  const std::string leftOut =
      " : réservation non enregistrée, à saisir à la main dans Corvala\n<15>";
  struct Case {
    const char* what;
    ColumnLimits limits;
    uint32_t group;
    bool fits;
    std::string key;
    std::string out;
  };
  const Case cases[] = {
      {"no sizes declared", ColumnLimits{}, 1, true, "1042#1 [jean@exemple.fr]", ""},
      {"every text fits, to the character",
       limitsOf({{"lastname", 11},
                 {"firstname", 20},
                 {"extranalcreated", 24},
                 {"printedlist", 5},
                 {"paydlist", 5},
                 {"prepaydlist", 5},
                 {"location", 1}}),
       1, true, "1042#1 [jean@exemple.fr]", ""},
      {"a long mail is shortened in the key", limitsOf({{"extranalcreated", 20}}), 1, true,
       "1042#1 [jean@exempl]",
       "<14>WARNING: commande Wix [1042] : adresse e-mail raccourcie dans la clé pour tenir dans "
       "la colonne "
       "extranalcreated (20 caractères au plus)\n<15>"},
      {"the order and group part does not fit", limitsOf({{"extranalcreated", 8}}), 1, false,
       "1042#1 [jean@exemple.fr]",
       error + "extranalcreated trop courte (8 caractères au plus, il en faut 9)" + leftOut},
      {"a seat list does not fit", limitsOf({{"extranalcreated", 20}, {"paydlist", 4}}), 0, false,
       "1042 [jean@exemple.fr]",
       error + "paydlist trop courte (4 caractères au plus, il en faut 5)" + leftOut},
      {"a name does not fit", limitsOf({{"lastname", 10}, {"prepaydlist", 1}}), 0, false,
       "1042 [jean@exemple.fr]",
       error + "lastname trop courte (10 caractères au plus, il en faut 11)" + leftOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fake per case, so env.fake.out holds only that case's report lines.
    ScopedFakeEnv env;
    // Fields that hold no text are never measured, even under a text
    // column's name.
    const RowFields given = {{"showid", 5},
                             {"lastname", std::string("Jean Dupont")},
                             {"firstname", std::string("WIX(1042) 0612345678")},
                             {"location", int32_t{1234}},
                             {kKeyColumn, externalCreationKey(1042, c.group, "jean@exemple.fr")},
                             {"printedlist", std::string("1;1;1")},
                             {"paydlist", std::string("1;1;1")},
                             {"prepaydlist", std::string("0;0;0")}};
    RowFields fields = given;
    // With a limit of 20, the frame "1042#1 []" takes 9 and the e-mail keeps 11 characters,
    // "jean@exempl"; a limit of 8 fails because that frame needs 9.
    EXPECT_EQ(fitReserveTexts(1042, c.group, "jean@exemple.fr", c.limits, &fields, ImportReport{}),
              c.fits);
    EXPECT_EQ(env.fake.out, c.out);
    // Nothing but the key ever changes.
    RowFields expected = given;
    // Index 4 is the key field in given; failing cases expect the unchanged key, so only a
    // successful shortening differs.
    expected[4].second = c.key;
    EXPECT_EQ(shown(fields), shown(expected));
  }
}

}  // namespace
}  // namespace orbiloge

// The texts of a reserve row against the sizes its columns declare. A text
// longer than its column is never cut silently: only the e-mail inside the
// key's brackets may be shortened, since the presence check reads the order
// and group part alone; anything else that does not fit leaves the group out,
// with a red error, for staff to enter by hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/import_report.h"
#include "platform/box_office_db.h"

namespace orbiloge {

// The bounds of what the program writes into the text columns of reserve,
// for the setup check.
// Names (firstname, lastname) are cut to this many characters.
inline constexpr size_t kNameCharacters = 30;
// The longest order and group part of a key with its brackets and blank,
// "4294967295#99 []": the largest order number and a group index of two
// digits.
inline constexpr size_t kLongestKeyFrame = 16;
// The longest e-mail address that mail systems carry.
inline constexpr size_t kLongestEmail = 254;
// Seat lists: an ordinary group that every box office must be able to take,
// and the largest that the program expects to write (the 1023 characters of
// the box-office application's own seat lists).
inline constexpr int32_t kOrdinarySeats = 10;
inline constexpr int32_t kLargestSeats = 512;

// The length of a seat list of `seats` seats: two characters a seat, less
// one; 0 for none.
size_t seatListCharacters(int32_t seats);

// One `digit` per seat joined by ";" ("1;1;1"), seatListCharacters(seats)
// long; empty for 0 seats or less. Written whole, however many seats.
std::string seatList(int32_t seats, char digit);

// The ExternalCreationKey of the group in at most `maxCharacters` characters:
// the e-mail inside the brackets loses its last characters as needed. Nothing
// when the key does not fit even with an empty e-mail.
std::optional<std::string> keyWithin(uint32_t orderNumber, uint32_t groupIndex,
                                     std::string_view email, size_t maxCharacters);

// The column of reserve that holds the ExternalCreationKey.
inline constexpr char kKeyColumn[] = "extranalcreated";

// The texts a reserve row holds, one member each: the setup check tells by
// them which bound a text column must meet.
struct ReserveTexts {
  std::string lastName;
  std::string firstName;
  std::string key;
  std::string ones;   // printedlist and paydlist
  std::string zeros;  // prepaydlist
};

// The text columns of reserve the import writes, each with the text of
// ReserveTexts it takes, in the order the row sets them: what the setup
// check's column sizes read. The row names its own columns (reserveRow); a
// test holds the two to the same columns, texts and order.
struct ReserveTextColumn {
  const char* column;
  std::string ReserveTexts::*text;
};
inline constexpr std::array<ReserveTextColumn, 6> kReserveTextColumns = {{
    {"lastname", &ReserveTexts::lastName},
    {"firstname", &ReserveTexts::firstName},
    {kKeyColumn, &ReserveTexts::key},
    {"printedlist", &ReserveTexts::ones},
    {"paydlist", &ReserveTexts::ones},
    {"prepaydlist", &ReserveTexts::zeros},
}};

// The columns of one row with their values, in the order they are set.
using RowFields = std::vector<std::pair<std::string, FieldValue>>;

// Fits the text fields of `fields` (those holding a text, in their order)
// into the columns of reserve as `limits` declares them. When the key
// (kKeyColumn) is too long and its order and group part fits, the e-mail is
// shortened in it (a yellow warning says so). When any other text, or the
// key's order and group part, does not fit, reports the red error naming the
// order and the column and answers false: the group is to be left out, and
// `fields` is as it was.
bool fitReserveTexts(uint32_t orderNumber, uint32_t groupIndex, std::string_view email,
                     const ColumnLimits& limits, RowFields* fields, const ImportReport& report);

}  // namespace orbiloge

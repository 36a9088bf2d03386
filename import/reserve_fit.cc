/*
 * Measures a reserve row's text fields against the character limits declared for its columns, and
 * builds the seat lists and the length-bounded key that go into such a row. fitReserveTexts walks
 * the fields in order and skips values that are not text and columns with no declared limit. A key
 * that is too long is replaced by keyWithin's version with a shorter e-mail. Any other text that
 * is too long ends the walk with an order error. The shortened key is held aside and written only
 * after every field has been checked, so a false answer leaves the fields untouched.
 */
#include "import/reserve_fit.h"

#include <utility>
#include <variant>

#include "import/presence.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// The most characters `column` takes, or nothing when any length goes.
std::optional<size_t> limitOf(const ColumnLimits& limits, const char* column) {
  // A column absent from textCharacters has no declared size, which callers treat as no limit.
  const auto it = limits.textCharacters.find(column);
  if (it == limits.textCharacters.end()) return std::nullopt;
  return it->second;
}

void reportTooShort(const ImportReport& report, uint32_t orderNumber, const char* column,
                    size_t limit, size_t needed) {
  report.orderError(
      orderNumber,
      format(
          "ERROR: commande Wix [%u] : colonne %s trop courte (%zu caractères au plus, il en faut "
          "%zu) : réservation non enregistrée, à saisir à la main dans Corvala\n",
          orderNumber, column, limit, needed));
}

}  // namespace

size_t seatListCharacters(int32_t seats) {
  // Worked: 3 seats give "1;1;1", 3*2-1 = 5 characters; zero or negative counts give 0 rather than
  // a wrapped size_t.
  return seats <= 0 ? 0 : static_cast<size_t>(seats) * 2 - 1;
}

std::string seatList(int32_t seats, char digit) {
  std::string list;
  if (seats <= 0) return list;
  list.reserve(seatListCharacters(seats));
  list.push_back(digit);
  for (int32_t n = 1; n < seats; ++n) {
    list.push_back(';');
    list.push_back(digit);
  }
  return list;
}

std::optional<std::string> keyWithin(uint32_t orderNumber, uint32_t groupIndex,
                                     std::string_view email, size_t maxCharacters) {
  // The frame is the key built with an empty e-mail, e.g. "1042#1 []" of 9 characters; what is
  // left of maxCharacters goes to the e-mail, so with 12 the e-mail keeps 3 characters, "jea".
  const size_t frame = characterCount(externalCreationKey(orderNumber, groupIndex, ""));
  if (frame > maxCharacters) return std::nullopt;
  return externalCreationKey(orderNumber, groupIndex,
                             firstCharacters(email, maxCharacters - frame));
}

bool fitReserveTexts(uint32_t orderNumber, uint32_t groupIndex, std::string_view email,
                     const ColumnLimits& limits, RowFields* fields, const ImportReport& report) {
  // Checked in the order the row's columns are set; the key is only
  // shortened once the whole row is known to fit.
  struct ShortenedKey {
    std::string* field;
    std::string key;
    const char* column;
    size_t limit;
  };
  std::optional<ShortenedKey> shortened;
  for (auto& [column, value] : *fields) {
    std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr) continue;
    const std::optional<size_t> limit = limitOf(limits, column.c_str());
    const size_t length = characterCount(*text);
    if (!limit || length <= *limit) continue;
    if (column == kKeyColumn) {
      if (std::optional<std::string> key = keyWithin(orderNumber, groupIndex, email, *limit)) {
        shortened = ShortenedKey{text, std::move(*key), kKeyColumn, *limit};
        continue;
      }
      // Never the order and group part: "1042#1" cut to "1042#" would read as
      // another group.
      reportTooShort(report, orderNumber, kKeyColumn, *limit,
                     characterCount(externalCreationKey(orderNumber, groupIndex, "")));
      return false;
    }
    // The needed count is the text's full character length, e.g. 5 for "1;1;1" against a limit of
    // 4.
    reportTooShort(report, orderNumber, column.c_str(), *limit, length);
    return false;
  }
  if (shortened) {
    *shortened->field = std::move(shortened->key);
    report.warning(
        format("WARNING: commande Wix [%u] : adresse e-mail raccourcie "
               "dans la clé pour tenir dans la "
               "colonne %s (%zu caractères au plus)\n",
               orderNumber, shortened->column, shortened->limit));
  }
  return true;
}

}  // namespace orbiloge

#include "driver/write_check.h"

#include <cstdint>
#include <memory>
#include <set>

#include "feed/order_document.h"
#include "import/label_parser.h"
#include "import/reservation_writer.h"
#include "import/show_pricing.h"
#include "platform/console.h"
#include "platform/reasons.h"
#include "platform/schema.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// The keys of reserve, a null key as nothing.
using StoredKeys = std::multiset<std::optional<std::string>>;

// The order the test row is written for: order 0, names with accents, an
// e-mail that says what the row is.
OrderRecord testOrder() {
  OrderRecord order;
  order.pickupFirstName = "Hélène";
  order.pickupLastName = "Essai-Orbiloge Müller";
  order.pickupPhone = "06 00 00 00 00";
  order.pickupEmail = "essai.orbiloge@exemple.fr";
  return order;
}

// Two seats on tariff 1 for an amount with cents, one a binary double holds
// exactly, so that the amount stored is the amount meant.
GroupPricing testPricing() {
  GroupPricing pricing;
  pricing.seats[0] = 2;
  pricing.totalSeats = 2;
  pricing.amount = 50.75;
  return pricing;
}

// The id of the first of `shows` that the show query, with the date literal
// of its date, finds alone among the live shows, as the import would find
// it; nothing when none is.
std::optional<int32_t> firstBookableShow(BoxOfficeDb& db, const std::vector<CheckedShow>& shows) {
  for (const CheckedShow& show : shows) {
    const OleDate date = show.date;
    const PerformanceKey key =
        performanceKey(year(date), month(date), day(date), hour(date), minute(date));
    std::unique_ptr<Recordset> rows = db.openDynaset(schema::showQuery(key));
    int32_t live = 0;
    int32_t showId = 0;
    for (; !rows->isEOF(); rows->moveNext()) {
      if (!isLiveShow(*rows)) continue;
      ++live;
      showId = showIdOf(*rows);
    }
    rows->close();
    if (live == 1) return showId;
  }
  return std::nullopt;
}

// A value as the verdicts show it: a date to the second, as the column
// holds it, an amount with its cents.
std::string shownValue(const FieldValue& value) {
  if (const auto* number = std::get_if<int32_t>(&value)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* amount = std::get_if<Currency>(&value)) return amountText(*amount);
  if (const auto* flag = std::get_if<YesNo>(&value)) return flag->value ? "oui" : "non";
  if (const auto* date = std::get_if<OleDate>(&value)) {
    return format("%02d/%02d/%04d %02d:%02d:%02d", day(*date), month(*date), year(*date),
                  hour(*date), minute(*date), second(*date));
  }
  return "NULL";
}

std::optional<std::string> keyOf(Recordset& rows) {
  const FieldValue key = rows.getField("extranalcreated");
  if (const auto* text = std::get_if<std::string>(&key)) return *text;
  return std::nullopt;
}

StoredKeys storedKeys(BoxOfficeDb& db) {
  StoredKeys keys;
  std::unique_ptr<Recordset> rows = db.openDynaset(schema::kReserveKeyQuery);
  for (; !rows->isEOF(); rows->moveNext()) keys.insert(keyOf(*rows));
  rows->close();
  return keys;
}

// The test row as read back, each column the writer set as shownValue shows
// it: the row that was not among `before` (whatever became of its key), the
// one with the test key when another connection added rows meanwhile.
// Nothing when every row was there before.
std::optional<std::vector<std::string>> readBack(BoxOfficeDb& db, const ReserveRow& row,
                                                 StoredKeys before) {
  std::optional<std::vector<std::string>> found;
  std::unique_ptr<Recordset> rows = db.openDynaset(schema::kReserveQuery);
  for (; !rows->isEOF(); rows->moveNext()) {
    const std::optional<std::string> key = keyOf(*rows);
    const auto known = before.find(key);
    if (known != before.end()) {
      before.erase(known);
      continue;
    }
    if (found && key != row.key) continue;
    found.emplace();
    for (const auto& field : row.fields) found->push_back(shownValue(rows->getField(field.first)));
    if (key == row.key) break;
  }
  rows->close();
  return found;
}

// Stores the row, reads it back and names each column that differs.
bool storedIdentically(BoxOfficeDb& db, const ReserveRow& row, const StoredKeys& before,
                       Verdicts& verdicts) {
  std::unique_ptr<Recordset> reserve = db.openDynaset(schema::kReserveQuery);
  storeReserveRow(*reserve, row);
  reserve->close();
  const std::optional<std::vector<std::string>> read = readBack(db, row, before);
  if (!read) {
    verdicts.fails("essai d'écriture : la ligne écrite n'est pas relue");
    return false;
  }
  bool same = true;
  for (size_t i = 0; i < row.fields.size(); ++i) {
    const std::string written = shownValue(row.fields[i].second);
    if ((*read)[i] == written) continue;
    same = false;
    verdicts.fails(format("essai d'écriture : colonne %s relue [%s] au lieu de [%s]",
                          row.fields[i].first.c_str(), (*read)[i].c_str(), written.c_str()));
  }
  return same;
}

// The write test on an open transaction: the row written and compared, then
// rolled back whatever happened, and nothing of it left. True when all of
// that held.
bool writeAndRollBack(BoxOfficeDb& db, const ReserveRow& row, const StoredKeys& before,
                      Verdicts& verdicts, const std::string& password) {
  bool same = false;
  try {
    same = storedIdentically(db, row, before, verdicts);
  } catch (const DbError& error) {
    verdicts.fails("essai d'écriture refusé : " +
                   frenchReason(withoutSecret(error.what(), password)));
  }
  try {
    db.rollback();
    if (storedKeys(db).count(row.key) != before.count(row.key)) {
      verdicts.fails(
          "essai d'écriture : la ligne d'essai est restée dans reserve après l'annulation");
      return false;
    }
  } catch (const DbError& error) {
    // The connection goes without the transaction ending, which drops it.
    verdicts.fails("essai d'écriture : annulation impossible : " +
                   frenchReason(withoutSecret(error.what(), password)));
    return false;
  }
  return same;
}

}  // namespace

void checkWrite(Verdicts& verdicts, const std::optional<WriteTarget>& target,
                const Settings& settings, const DbOpener& open, OleDate now) {
  writeText("Essai d'écriture :\n");
  if (settings.dryRun) {
    verdicts.warns("essai d'écriture non fait : ORBILOGE_DRY_RUN est à 1, rien n'est écrit");
    return;
  }
  if (!target) {
    verdicts.warns("essai d'écriture non fait : les spectacles à venir n'ont pas pu être lus");
    return;
  }
  const std::string& password = settings.dbPassword;
  std::unique_ptr<BoxOfficeDb> db;
  std::optional<int32_t> showId;
  std::optional<ReserveRow> row;
  StoredKeys before;
  try {
    if (!target->comingShows.empty()) {
      db = open(target->database, dbOpenOptions(settings));
      showId = firstBookableShow(*db, target->comingShows);
    }
    if (showId) {
      row = reserveRow(0, 0, testOrder(), *showId, testPricing(), db->columnLimits("reserve"), now,
                       ImportReport{});
      before = storedKeys(*db);
    }
  } catch (const DbError& error) {
    verdicts.fails("essai d'écriture refusé : " +
                   frenchReason(withoutSecret(error.what(), password)));
    return;
  }
  if (!showId) {
    verdicts.warns(format(
        "essai d'écriture non fait : aucun spectacle dans les %d prochains jours que la requête "
        "des spectacles trouve seul à sa date",
        kCheckedDays));
    return;
  }
  if (!row) {
    verdicts.fails(
        "essai d'écriture refusé : la ligne d'essai ne tient pas dans les colonnes de reserve");
    return;
  }
  try {
    db->beginTransaction();
  } catch (const DbError& error) {
    verdicts.warns("essai d'écriture non fait : " + withoutSecret(error.what(), password));
    return;
  }
  if (writeAndRollBack(*db, *row, before, verdicts, password))
    verdicts.holds("essai d'écriture dans reserve : relu à l'identique, puis annulé");
}

}  // namespace orbiloge

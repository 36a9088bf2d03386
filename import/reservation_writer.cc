/*
 * Turns one priced performance group of an order into a row for the reserve table and stores it,
 * or, in a dry run, prints what it would store. reserveRow builds the full column list in a fixed
 * order, fits its texts to the column sizes and reads the key back from the fitted fields;
 * storeReserveRow writes that list through a recordset. ReservationWriter::append ties these to
 * the shared presence check, counters and report, so that a stored or dry-run row is seen by the
 * run's later groups and counted once. currencyOf and amountText convert amounts to and from
 * ten-thousandths.
 */
#include "import/reservation_writer.h"

#include <cmath>
#include <variant>

#include "import/reserve_fit.h"
#include "platform/ole_date.h"
#include "platform/schema.h"
#include "platform/text.h"

namespace orbiloge {

Currency currencyOf(double amount) {
  // Whole units that fit the 64-bit count of ten-thousandths either way.
  constexpr double kLimit = 922337203685476.0;
  // NaN fails both comparisons below, so it is caught first and stored as zero.
  if (std::isnan(amount)) return Currency{0};
  if (amount > kLimit) amount = kLimit;
  if (amount < -kLimit) amount = -kLimit;
  // Flooring first keeps the fraction non-negative: -2.5 floors to -3 with a fraction of 5000,
  // giving -30000 + 5000 = -25000. The fraction is truncated, so 1.23456 gives 2345 and 12345 in
  // all.
  const double whole = std::floor(amount);
  int64_t fraction = static_cast<int64_t>((amount - whole) * 10000.0);
  // Clamping keeps any rounding error in the subtraction and multiplication from pushing the
  // fraction outside 0..9999.
  if (fraction < 0) fraction = 0;
  if (fraction > 9999) fraction = 9999;
  return Currency{static_cast<int64_t>(whole) * 10000 + fraction};
}

std::string amountText(Currency amount) {
  const int64_t value = amount.tenThousandths;
  // Unsigned, so that the most negative value has a magnitude too.
  const uint64_t magnitude =
      value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const uint64_t fraction = magnitude % 10000;
  // Four decimals are printed first, so 255000 gives "25.5000".
  std::string text = format("%s%llu.%04llu", value < 0 ? "-" : "",
                            static_cast<unsigned long long>(magnitude / 10000),
                            static_cast<unsigned long long>(fraction));
  // Two trailing zero decimals are dropped, so 255000 ends as "25.50" while 10010 keeps "1.0010".
  if (fraction % 100 == 0) text.resize(text.size() - 2);
  return text;
}

std::string dryRunLine(uint32_t orderNumber, int32_t showId, const GroupPricing& pricing,
                       std::string_view key) {
  std::string seats;
  // Tariffs are numbered from 1 in the text but indexed from 0, so seats[2] prints as "tarif 3".
  for (int k = 1; k <= schema::kTariffCount; ++k) {
    if (pricing.seats[k - 1] == 0) continue;
    if (!seats.empty()) seats += ", ";
    seats += format("tarif %d x %d", k, pricing.seats[k - 1]);
  }
  if (seats.empty()) seats = "aucune";
  // Copied so that a null-terminated string can be passed to format.
  const std::string keyText(key);
  return format(
      "[ESSAI] INFO:Commande Wix [%u] créée dans Corvala (spectacle %d, places: %s, "
      "montant %s, clé %s)\n",
      orderNumber, showId, seats.c_str(), amountText(currencyOf(pricing.amount)).c_str(),
      keyText.c_str());
}

namespace {

// A row without seats (an unknown package, prices no tariff takes) is kept,
// so that the order is not lost and is never stored twice; the box office
// completes it by hand, and must be told which one.
void warnIfWithoutSeats(const ImportReport& report, uint32_t orderNumber, int32_t showId,
                        const GroupPricing& pricing) {
  // Only a group priced at no seat at all is named; its row has already been stored or shown.
  if (pricing.totalSeats > 0) return;
  report.warning(
      format("WARNING: commande Wix [%u] enregistrée sans places pour le spectacle %d : "
             "à compléter dans la billetterie\n",
             orderNumber, showId));
}

}  // namespace

void ReservationWriter::openReserve() {
  // Left empty in a dry run, and append never touches it there.
  if (!dryRun) reserve = db.openDynaset(schema::kReserveQuery);
}

std::optional<ReserveRow> reserveRow(uint32_t orderNumber, uint32_t groupIndex,
                                     const OrderRecord& order, int32_t showId,
                                     const GroupPricing& pricing, const ColumnLimits& limits,
                                     OleDate written, const ImportReport& report) {
  // The same all-ones list serves printedlist and paydlist; with zero seats seatList gives an
  // empty text.
  const std::string ones = seatList(pricing.totalSeats, '1');
  ReserveRow row;
  RowFields& fields = row.fields;
  // The columns are set in this order, the key fifth; the stored row is indexed by position in the
  // tests.
  fields = {
      {"showid", showId},
      {"lastname",
       firstCharacters(order.pickupFirstName + " " + order.pickupLastName, kNameCharacters)},
      {"firstname", firstCharacters(format("WIX(%u) %s", orderNumber, order.pickupPhone.c_str()),
                                    kNameCharacters)},
      {"date", written},
      {kKeyColumn, externalCreationKey(orderNumber, groupIndex, order.pickupEmail)}};
  // One count column per tariff, tariff k taking seats[k - 1].
  for (int k = 1; k <= schema::kTariffCount; ++k)
    fields.emplace_back(schema::seatCountColumn(k), pricing.seats[k - 1]);
  fields.insert(fields.end(), {{"numberdisable", int32_t{0}},
                               {"payed", currencyOf(pricing.amount)},
                               {"nprinted", pricing.totalSeats},
                               {"printed", int32_t{-1}},
                               {"dontmove", int32_t{0}},
                               {"howdoyouknow", int32_t{0}},
                               {"printedlist", ones},
                               {"paydlist", ones},
                               {"prepaydlist", seatList(pricing.totalSeats, '0')}});
  // fitReserveTexts may rewrite texts in fields, shortening the key's e-mail, and reports what it
  // changes or cannot fit; on failure no row is made.
  if (!fitReserveTexts(orderNumber, groupIndex, order.pickupEmail, limits, &fields, report))
    return std::nullopt;
  // The key is taken from the fitted fields, not from externalCreationKey, because fitting may
  // have shortened it and the caller must record the key as stored.
  for (const auto& [column, value] : fields) {
    if (column == kKeyColumn) row.key = std::get<std::string>(value);
  }
  return row;
}

void storeReserveRow(Recordset& rows, const ReserveRow& row) {
  // addNew starts the row, each column is set in the row's order, and update stores it.
  rows.addNew();
  for (const auto& [column, value] : row.fields) rows.setField(column, value);
  rows.update();
}

std::optional<std::string> ReservationWriter::append(uint32_t orderNumber, uint32_t groupIndex,
                                                     const OrderRecord& order, int32_t showId,
                                                     const GroupPricing& pricing) {
  const std::optional<ReserveRow> row = reserveRow(orderNumber, groupIndex, order, showId, pricing,
                                                   db.columnLimits("reserve"), localNow(), report);
  if (!row) {
    // Left out and reported; the next pass tries it, and reports it, again.
    reserve.reset();
    return std::nullopt;
  }
  const std::string& key = row->key;
  // A dry run touches neither dynaset nor table, but records, counts and reports like a stored
  // row.
  if (dryRun) {
    presence.add(storedRowOf(key, showId));
    ++counters.created;
    report.created(dryRunLine(orderNumber, showId, pricing, key));
    warnIfWithoutSeats(report, orderNumber, showId, pricing);
    return key;
  }
  // Opened here when openReserve was not called first.
  if (!reserve) reserve = db.openDynaset(schema::kReserveQuery);
  // The presence check and the counter move only after this returns, so a failed update changes
  // neither.
  storeReserveRow(*reserve, *row);
  // The run's later groups see this row as a later full read would.
  presence.add(storedRowOf(key, showId));
  ++counters.created;
  report.created(format("INFO:Commande Wix [%u] créée dans Corvala\n", orderNumber));
  warnIfWithoutSeats(report, orderNumber, showId, pricing);
  // Closed and dropped after each append, so the next group opens its own.
  reserve->close();
  reserve.reset();
  return key;
}

}  // namespace orbiloge

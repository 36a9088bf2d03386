#include "import/import_run.h"

#include <exception>
#include <new>
#include <vector>

#include "import/grouping.h"
#include "import/reservation_writer.h"
#include "import/show_pricing.h"
#include "platform/console.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

// The password must never reach the console, whatever an engine puts in its
// message.
std::string withoutPassword(std::string message, const std::string& password) {
  if (password.empty()) return message;
  for (size_t pos = message.find(password); pos != std::string::npos;
       pos = message.find(password, pos + 4)) {
    message.replace(pos, password.size(), "****");
  }
  return message;
}

void reportSystemError(const char* what, const std::string& password) {
  const std::string message = firstCharacters(withoutPassword(what, password), 1023);
  writeColoured(kAttrSystemError, format("SYSTEM ERROR[%s]\n", message.c_str()));
}

// The stages of one paid order's groups, in the order that makes each group
// at most one reservation.
void importGroups(BoxOfficeDb& db, const OrderRecord& order,
                  const std::vector<PerformanceGroup>& groups, PresenceIndex& presence,
                  ImportCounters& counters, bool dryRun) {
  for (size_t z = 0; z < groups.size(); ++z) {
    const uint32_t groupIndex = static_cast<uint32_t>(z);
    // A past performance only holds its index, so that the order's other
    // groups keep theirs.
    if (groups[z].past) continue;
    const ShowLookup show = lookUpShow(db, groups[z].key, order.number);
    if (show.liveRows != 1) continue;
    ReservationWriter writer{db, presence, counters, dryRun};
    if (writer.isPresent(order.number, groupIndex, show.showId)) continue;
    const GroupPricing pricing = priceGroup(groups[z], show.tariffs, order.number);
    if (pricing.totalSeats > kMaxSeatsPerReservation) {
      // The seat lists hold one element per seat: a quantity no theatre
      // sells would make them gigabytes long and fail the whole window on
      // every pass. The group is reported and left out, and is tried again
      // (and reported again) on the next pass.
      writeColoured(kAttrError,
                    format("ERROR: commande Wix [%u] : %d places, trop pour une réservation "
                           "(au plus %d)\n",
                           order.number, pricing.totalSeats, kMaxSeatsPerReservation));
      continue;
    }
    writer.append(order.number, groupIndex, order, show.showId, pricing);
  }
}

// An answer the run could not read would otherwise pass for a window without
// orders. It has neither list ("orders" stands for "items" when that is
// missing); the message names the one a store answer has.
void reportUnreadableAnswer(const OrderDocument& document, const std::string& startStamp,
                            long httpStatus) {
  writeColoured(kAttrError,
                format("ERROR: réponse Wix illisible pour la fenêtre %s : HTTP %ld, %s\n",
                       startStamp.c_str(), httpStatus,
                       document.isJson() ? "liste \"items\" absente" : "document JSON illisible"));
}

void reportUnreadableNumber(const OrderRecord& order) {
  writeColoured(kAttrError,
                format("ERROR: numéro de commande Wix illisible [%s], commande ignorée\n",
                       firstCharacters(order.writtenNumber, 40).c_str()));
}

// The shop function answers one page: when it says it holds more orders than
// it sent, the missing ones would otherwise go unnoticed. A store query says
// so by its "totalCount"; an eCommerce search has no total and says only that
// a next page exists. One warning per window: the total, when it tells, says
// more.
void warnOfMissingPage(const OrderDocument& document, int32_t count,
                       const std::string& startStamp) {
  const int32_t received = count < 0 ? 0 : count;
  const int32_t totalCount = document.intOf("totalCount");
  if (totalCount > received) {
    writeColoured(kAttrWarning,
                  format("WARNING: réponse Wix incomplète pour la fenêtre %s : %u commandes "
                         "reçues sur %u\n",
                         startStamp.c_str(), static_cast<uint32_t>(received),
                         static_cast<uint32_t>(totalCount)));
  } else if (document.boolOf("metadata.hasNext")) {
    writeColoured(kAttrWarning,
                  format("WARNING: réponse Wix incomplète pour la fenêtre %s : %u commandes "
                         "reçues, d'autres restent chez Wix\n",
                         startStamp.c_str(), static_cast<uint32_t>(received)));
  }
}

}  // namespace

ImportResult importOrders(OrderDocument& document, const std::string& databasePath,
                          const std::string& startStamp, long httpStatus,
                          const ImportOptions& options) {
  ImportResult result;
  ImportCounters& counters = result.counters;
  int32_t& count = result.orders;
  const std::string& password = options.db.password;
  const bool dryRun = options.dryRun;
  // Everything inside the try block, the connection and every recordset
  // included, is released before a failure is reported.
  try {
    DbOpenOptions dbOptions = options.db;
    dbOptions.readOnly = dryRun;
    std::unique_ptr<BoxOfficeDb> db =
        options.open ? options.open(databasePath, dbOptions) : openBoxOfficeDb(databasePath, dbOptions);
    PresenceIndex presence;
    count = orderCount(document);
    for (int32_t i = 0; i < count; ++i) {
      const OrderRecord order = readOrder(document, i);
      std::vector<LineEntry> entries = collectOrderEntries(document, order);
      if (order.paymentStatus != "PAID") continue;
      if (!order.wholeNumber) {
        reportUnreadableNumber(order);
        continue;
      }
      importGroups(*db, order, groupByPerformance(std::move(entries)), presence, counters, dryRun);
    }
    db->close();
  } catch (const DbError& error) {
    reportSystemError(error.what(), password);
    result.failed = true;
    return result;
  } catch (const std::bad_alloc& error) {
    reportSystemError(error.what(), password);
    result.failed = true;
    return result;
  } catch (const std::exception& error) {
    // Out-of-range and length failures of the containers, and anything else
    // the standard library raises.
    reportSystemError(error.what(), password);
    result.failed = true;
    return result;
  }
  writeText(format("INFO[%s Commandes Wix: %u, Ajoutées dans Corvala; %u, Déjà présented dans "
                   "Corvala: %u, total: %u\n",
                   startStamp.c_str(), static_cast<uint32_t>(count), counters.created,
                   counters.alreadyPresent, counters.created + counters.alreadyPresent));
  if (count < 0) reportUnreadableAnswer(document, startStamp, httpStatus);
  warnOfMissingPage(document, count, startStamp);
  return result;
}

}  // namespace orbiloge

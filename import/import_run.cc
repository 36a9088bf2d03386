#include "import/import_run.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "import/grouping.h"
#include "import/ledger_order.h"
#include "import/ledger_view.h"
#include "import/reservation_writer.h"
#include "import/shop_status.h"
#include "import/show_pricing.h"
#include "platform/env.h"
#include "platform/ole_date.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

// A row found for a group of the order under way: the row, and what the
// ledger records of it when the row's show is the group's.
struct FoundRow {
  StoredRow row;
  PerformanceKey performance;
  int32_t showId = 0;
  int32_t seats = 0;
};

// What the stages of one window's run share: the pass's parts, and what
// they keep of the order under way.
struct GroupRun : WindowRun {
  // The rows of the order under way when the ledger holds it: its groups
  // are then found by their numbers in the ledger (ledger_order.h).
  const std::vector<StoredRow>* heldRows = nullptr;
  // The rows found for the order under way, recorded in the ledger once all
  // its shows are known.
  std::vector<FoundRow> found{};
};

// Names, in yellow and in every mode, each row that the pass's read of the
// table has just taken in part, unless it was named already: a row staff
// must mend, said once rather than at every pass.
void namePartlyReadRows(GroupRun& run) {
  if (run.ownPresence == nullptr) return;
  for (const PartlyReadRow& row : run.ownPresence->takePartlyRead()) {
    if (run.namedPartlyRead.insert(row).second) run.report.warning(partlyReadLine(row));
  }
}

// The show of `key`, read on the pass's first group that names it; its
// unreadable prices are reported then, once per pass.
const ShowLookup& showOf(GroupRun& run, const PerformanceKey& key) {
  auto known = run.shows.find(key);
  if (known == run.shows.end()) {
    known = run.shows.emplace(key, readShow(run.db, key)).first;
    reportUnreadablePrices(known->second, run.report);
  }
  return known->second;
}

// The row that holds group `groupIndex` matched to `showId` among the
// order's rows, by the presence check's rule: its own number first, else a
// lower one booking the same show.
std::optional<StoredRow> rowOfGroup(const std::vector<StoredRow>& rows, uint32_t groupIndex,
                                    int32_t showId) {
  std::optional<StoredRow> lower;
  for (const StoredRow& row : rows) {
    if (row.groupIndex == groupIndex) return row;
    if (row.groupIndex < groupIndex && row.hasShow && row.showId == showId && !lower) lower = row;
  }
  return lower;
}

// Notes the row found for a group, for the ledger (recordFoundRows).
void noteFoundRow(GroupRun& run, const OrderRecord& order, const PerformanceGroup& group,
                  uint32_t groupIndex, int32_t showId) {
  if (run.ledger == nullptr || run.ownPresence == nullptr) return;
  const std::vector<StoredRow> rows =
      run.heldRows ? *run.heldRows : run.ownPresence->rows(run.db).rowsOf(order.number);
  const std::optional<StoredRow> row = rowOfGroup(rows, groupIndex, showId);
  if (row) run.found.push_back({*row, group.key, showId, seatsOf(group)});
}

// The performance a found row books: the ledger's word when it has one
// (staff may have moved the row to another show since); else, when the row
// books the show of another of the order's performances, that one (the
// order was edited in the shop since the row was stored: a performance came
// before it); else the group's own. A row whose show is unknown, or none of
// the order's, is taken for the group's: writing the group again beside it
// could sell its seats twice.
PerformanceKey performanceOfRow(const GroupRun& run, const OrderRecord& order,
                                const std::vector<PerformanceGroup>& groups,
                                const FoundRow& found) {
  const LedgerGroup* held = heldGroup(*run.ledger, {order.number, found.row.groupIndex});
  if (held != nullptr && !held->performance.empty()) return held->performance;
  if (found.row.hasShow && found.row.showId != found.showId) {
    for (const PerformanceGroup& group : groups) {
      const auto show = run.shows.find(group.key);
      if (show != run.shows.end() && show->second.liveRows == 1 &&
          show->second.showId == found.row.showId) {
        return group.key;
      }
    }
  }
  return found.performance;
}

// Records in the ledger the rows found for the order's groups, each with the
// performance it books (performanceOfRow), so that a ledger rebuilt from
// reserve says which performance each row books whatever the order's groups
// are now. Seats are the order's, the amount unknown (0): a group found is
// never priced.
void recordFoundRows(GroupRun& run, const OrderRecord& order,
                     const std::vector<PerformanceGroup>& groups) {
  for (const FoundRow& found : run.found) {
    recordGroup(*run.ledger,
                {order.number, found.row.groupIndex, performanceOfRow(run, order, groups, found),
                 found.row.hasShow ? found.row.showId : 0,
                 externalCreationKey(order.number, found.row.groupIndex, order.pickupEmail),
                 found.seats, 0, env().unixSeconds(), LedgerState::kPresent});
  }
  run.found.clear();
}

// Whether a group that reserve lacks is to be written, by what the ledger
// says of it; says why not, once, or that it was lost with a replaced file.
bool mayWrite(GroupRun& run, uint32_t orderNumber, uint32_t groupIndex) {
  if (run.ledger == nullptr) return true;
  LedgerView& view = *run.ledger;
  const LedgerGroupId id{orderNumber, groupIndex};
  switch (missingGroup(view, id)) {
    case MissingGroup::kWrite:
      return true;
    case MissingGroup::kWriteLost: {
      const LedgerGroup* lost = heldGroup(view, id);
      if (lost != nullptr) run.report.warning(lostLine(orderNumber, lost->performance));
      return true;
    }
    case MissingGroup::kRemovedNow: {
      const LedgerGroup* held = heldGroup(view, id);
      // A ledger that cannot be read leaves the group as without a ledger.
      if (held == nullptr) return true;
      LedgerGroup removed = *held;
      run.report.warning(removedLine(orderNumber, removed, view.reimportName));
      removed.state = LedgerState::kRemoved;
      recordGroup(view, removed);
      return false;
    }
    case MissingGroup::kRemovedBefore:
      break;
  }
  return false;
}

void countPresent(GroupRun& run, uint32_t orderNumber) {
  ++run.counters.alreadyPresent;
  // The console texts are kept exactly as they have always been printed.
  run.report.verboseWarning(
      format("WARNING: la commande Wix [%u] existe déja pour Corvala, ignoré\n", orderNumber));
}

// Whether the ledger holds the group as stored, for its performance, and
// reserve still has a row under its number.
bool storedByTheLedger(const GroupRun& run, uint32_t orderNumber, const PerformanceGroup& group,
                       uint32_t groupIndex) {
  if (run.heldRows == nullptr) return false;
  const LedgerGroup* held = heldGroup(*run.ledger, {orderNumber, groupIndex});
  if (held == nullptr || held->state != LedgerState::kPresent || held->performance != group.key) {
    return false;
  }
  for (const StoredRow& row : *run.heldRows) {
    if (row.groupIndex == groupIndex) return true;
  }
  return false;
}

// A past performance of a paid order that was never stored (the shop or the
// network down until it began, the clock wrong): said once for the ledger's
// life, since nothing is imported for it. One stored, by the ledger or by a
// row under its number, passed since and is said nothing of.
void sayPastNeverStored(GroupRun& run, const OrderRecord& order, const PerformanceGroup& group,
                        uint32_t groupIndex) {
  if (run.ledger == nullptr || run.ownPresence == nullptr) return;
  LedgerView& view = *run.ledger;
  for (const LedgerGroup& held : heldGroupsOf(view, order.number)) {
    if (held.performance == group.key) return;
  }
  const std::vector<StoredRow> rows =
      run.heldRows ? *run.heldRows : run.ownPresence->rows(run.db).rowsOf(order.number);
  namePartlyReadRows(run);
  for (const StoredRow& row : rows) {
    if (row.groupIndex == groupIndex) return;
  }
  const std::string topic = "passée " + group.key;
  if (noteOf(view, order.number, topic) != nullptr) return;
  const std::string line = format(
      "WARNING: commande Wix [%u] : séance du %s déjà passée quand la commande a été lue pour la "
      "première fois, non importée\n",
      order.number, performanceText(group.key).c_str());
  run.report.warning(line);
  recordNote(view, {order.number, topic, "1", staffLineOf(line)});
}

// The row of a group that reserve lacks and may be written: priced, checked,
// written, and recorded in the ledger.
void writeGroup(GroupRun& run, const OrderRecord& order, const PerformanceGroup& group,
                uint32_t groupIndex, const ShowLookup& show) {
  if (group.unreadableQuantity) {
    // Left out rather than stored with a wrong number of seats; tried again,
    // and reported again, on the next pass.
    run.report.orderError(
        order.number,
        format("ERROR: commande Wix [%u] : quantité illisible [%s], séance laissée de "
               "côté\n",
               order.number, firstCharacters(*group.unreadableQuantity, 40).c_str()));
    return;
  }
  ReservationWriter writer{run.db, run.presence, run.counters, run.dryRun, run.report};
  writer.openReserve();
  const GroupPricing pricing = priceGroup(group, show.tariffs, order.number, run.report);
  if (pricing.totalSeats > kMaxSeatsPerReservation) {
    // The seat lists hold one element per seat: a quantity no theatre
    // sells would make them gigabytes long and fail the whole window on
    // every pass. The group is reported and left out, and is tried again
    // (and reported again) on the next pass.
    run.report.orderError(order.number,
                          format("ERROR: commande Wix [%u] : %d places, trop pour une réservation "
                                 "(au plus %d)\n",
                                 order.number, pricing.totalSeats, kMaxSeatsPerReservation));
    return;
  }
  const std::optional<std::string> key =
      writer.append(order.number, groupIndex, order, show.showId, pricing);
  if (key && run.ledger != nullptr) {
    const int64_t now = env().unixSeconds();
    const int64_t amount = currencyOf(pricing.amount).tenThousandths;
    recordGroup(*run.ledger, {order.number, groupIndex, group.key, show.showId, *key,
                              seatsOf(group), amount, now, LedgerState::kPresent});
    recordWritten(*run.ledger, {now, order.number, groupIndex, group.key, show.showId,
                                pricing.totalSeats, amount});
  }
}

// The stages of one group of an order to import, in the order that makes
// each group at most one reservation.
void importGroup(GroupRun& run, const OrderRecord& order, const PerformanceGroup& group,
                 uint32_t groupIndex) {
  // A past performance only holds its index, so that the order's other
  // groups keep theirs.
  if (group.past) {
    sayPastNeverStored(run, order, group, groupIndex);
    return;
  }
  // Stored, by the ledger and by its row: its show is not looked up, so that
  // a show deleted or duplicated since says nothing of it.
  if (storedByTheLedger(run, order.number, group, groupIndex)) {
    countPresent(run, order.number);
    return;
  }
  const ShowLookup& show = showOf(run, group.key);
  reportShowLookup(show, group.key, order.number, run.report);
  if (show.liveRows != 1) return;
  const bool present =
      run.heldRows != nullptr
          ? heldOrderHasRow(*run.ledger, order.number, *run.heldRows, groupIndex, show.showId)
          : run.presence.isPresent(run.db, order.number, groupIndex, show.showId);
  namePartlyReadRows(run);
  if (present) {
    countPresent(run, order.number);
    noteFoundRow(run, order, group, groupIndex, show.showId);
    return;
  }
  if (!mayWrite(run, order.number, groupIndex)) return;
  writeGroup(run, order, group, groupIndex, show);
}

// The groups of one order to import, each under its group number: its place
// among the order's groups, or, for an order the ledger holds, the number
// the ledger gives its performance (ledgerGroupNumbers).
void importOrderGroups(GroupRun& run, const WalkedOrder& walked) {
  const OrderRecord& order = walked.order;
  std::vector<uint32_t> numbers;
  for (size_t z = 0; z < walked.groups.size(); ++z) numbers.push_back(static_cast<uint32_t>(z));
  std::vector<StoredRow> rows;
  const bool held = run.ledger != nullptr && run.ownPresence != nullptr &&
                    ledgerHoldsOrder(*run.ledger, order.number);
  if (held) {
    rows = run.ownPresence->rows(run.db).rowsOf(order.number);
    namePartlyReadRows(run);
    numbers = ledgerGroupNumbers(*run.ledger, order.number, walked.groups, rows);
    run.heldRows = &rows;
  }
  for (size_t z = 0; z < walked.groups.size(); ++z) {
    importGroup(run, order, walked.groups[z], numbers[z]);
  }
  run.heldRows = nullptr;
  if (run.ledger == nullptr) return;
  recordFoundRows(run, order, walked.groups);
  if (held) sayOrderEdits(*run.ledger, order.number, walked.groups, numbers, run.report);
}

// An order no longer to import (refunded, cancelled) whose rows the ledger
// holds as present: the rows staff removed since, as its refund asked, are
// recorded as removed, without a word, so that the order no longer waits for
// them.
void noteRowsRemovedSince(GroupRun& run, const OrderRecord& order) {
  if (run.ledger == nullptr || run.ownPresence == nullptr || !order.wholeNumber) return;
  const std::vector<LedgerGroup> present = presentGroupsOf(*run.ledger, order.number);
  if (present.empty()) return;
  const std::vector<StoredRow> rows = run.ownPresence->rows(run.db).rowsOf(order.number);
  namePartlyReadRows(run);
  for (LedgerGroup group : present) {
    bool kept = false;
    for (const StoredRow& row : rows) kept |= row.groupIndex == group.groupIndex;
    if (kept) continue;
    group.state = LedgerState::kRemoved;
    recordGroup(*run.ledger, std::move(group));
  }
}

}  // namespace

void importWindowOrders(const WindowRun& window, const WindowOrders& answer) {
  GroupRun run{window};
  // On a replaced database file, what the ledger held and the file lacks
  // was lost with the old file: known before the first group is decided.
  if (run.ledger != nullptr && run.ownPresence != nullptr && run.ledger->newIdentity) {
    markGroupsLost(*run.ledger, run.ownPresence->rows(run.db));
    namePartlyReadRows(run);
  }
  walkOrders(answer, localNow(), run.report, [&run](const WalkedOrder& walked) {
    hearShopStatus(run.ledger, walked.order, run.report);
    if (walked.toImport) {
      importOrderGroups(run, walked);
    } else {
      noteRowsRemovedSince(run, walked.order);
    }
  });
}

}  // namespace orbiloge

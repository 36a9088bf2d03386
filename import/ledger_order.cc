/*
 * Maps an order's current performance groups onto the group numbers the ledger already stored for
 * it, and warns about edits the shop made since. ledgerGroupNumbers gives each performance the
 * ledger holds its stored number and gives each new one the lowest number still free.
 * heldOrderHasRow then decides whether such a number already has a row. sayOrderEdits compares the
 * stored present groups with the current ones and warns through sayOnce, which checks the ledger's
 * notes so an unchanged value is not warned again. Every read goes through heldGroupsOf, which may
 * load the order's groups in full into the view.
 */
#include "import/ledger_order.h"

#include <set>
#include <string>

#include "platform/text.h"

namespace orbiloge {
namespace {

// The view's groups of one order, in full, by group number.
template <typename Visit>
void forEachHeld(LedgerView& view, uint32_t orderNumber, Visit visit) {
  for (const LedgerGroup& held : heldGroupsOf(view, orderNumber)) visit(held);
}

// Says `change` of the order once per `topic`, unless `value` was said last.
// The staff line it leaves is listed while `performance` is to come.
void sayOnce(LedgerView& view, uint32_t orderNumber, const std::string& topic,
             const std::string& value, const std::string& change, const std::string& performance,
             const ImportReport& report) {
  const std::string* said = noteOf(view, orderNumber, topic);
  // Repetition is decided by `value`, not by the change text: once "3 places" is noted, the same 3
  // seats stay silent, and 4 seats are said again.
  if (said != nullptr && *said == value) return;
  const std::string line = format(
      "WARNING: commande Wix [%u] modifiée dans la boutique : %s ; reserve n'est pas modifiée, à "
      "vérifier dans la billetterie\n",
      orderNumber, change.c_str());
  report.warning(line);
  // The note keeps the value for the next comparison, and the staff line without its "WARNING: "
  // lead or trailing newlines.
  recordNote(view, {orderNumber, topic, value, staffLineOf(line), performance});
}

}  // namespace

bool ledgerHoldsOrder(const LedgerView& view, uint32_t orderNumber) {
  return holdsOrder(view, orderNumber);
}

int32_t seatsOf(const PerformanceGroup& group) {
  int64_t seats = 0;
  for (const LineEntry& entry : group.entries) seats += entry.quantity;
  // Summed in 64 bits, so a sum above INT32_MAX is clamped instead of wrapping.
  return seats > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seats);
}

std::vector<uint32_t> ledgerGroupNumbers(LedgerView& view, uint32_t orderNumber,
                                         const std::vector<PerformanceGroup>& groups,
                                         const std::vector<StoredRow>& rows) {
  // `used` collects every number that any row or stored group of the order uses, so a new number
  // collides with neither.
  std::set<uint32_t> used;
  for (const StoredRow& row : rows) used.insert(row.groupIndex);
  forEachHeld(view, orderNumber,
              [&used](const LedgerGroup& held) { used.insert(held.groupIndex); });
  std::vector<uint32_t> numbers;
  uint32_t next = 0;
  for (const PerformanceGroup& group : groups) {
    bool found = false;
    // Held groups arrive by group number, so a performance stored under several numbers takes the
    // lowest. With Oct12 stored as 0 and groups Oct11 then Oct12, Oct11 is not held and takes 1 (0
    // is used), and Oct12 keeps 0, which gives {1, 0}.
    forEachHeld(view, orderNumber, [&](const LedgerGroup& held) {
      if (!found && held.performance == group.key) {
        numbers.push_back(held.groupIndex);
        found = true;
      }
    });
    if (found) continue;
    while (used.count(next) != 0) ++next;
    numbers.push_back(next);
    used.insert(next);
  }
  return numbers;
}

bool heldOrderHasRow(const LedgerView& view, uint32_t orderNumber,
                     const std::vector<StoredRow>& rows, uint32_t groupIndex, int32_t showId) {
  for (const StoredRow& row : rows) {
    // A row under the exact number counts, whatever show it books.
    if (row.groupIndex == groupIndex) return true;
    // A lower-numbered row counts only if it books the same show and the ledger holds no group
    // under that number, so a row the ledger holds is never taken for another group.
    if (row.groupIndex < groupIndex && row.hasShow && row.showId == showId &&
        !holdsGroup(view, {orderNumber, row.groupIndex})) {
      return true;
    }
  }
  return false;
}

void sayOrderEdits(LedgerView& view, uint32_t orderNumber,
                   const std::vector<PerformanceGroup>& groups,
                   const std::vector<uint32_t>& numbers, const ImportReport& report) {
  std::set<std::string> named;
  for (const PerformanceGroup& group : groups) named.insert(group.key);
  std::vector<LedgerGroup> held;
  forEachHeld(view, orderNumber, [&held](const LedgerGroup& g) { held.push_back(g); });
  for (const LedgerGroup& stored : held) {
    // Only groups still present with a known performance are compared; removed, lost and
    // to-rewrite groups say nothing here.
    if (stored.state != LedgerState::kPresent || stored.performance.empty()) continue;
    const std::string when = performanceText(stored.performance);
    // The topic is keyed by the stored group number, so a removal and a seat change of the same
    // group share one note, and the later value replaces the earlier.
    const std::string topic = format("séance %u", stored.groupIndex);
    if (named.count(stored.performance) == 0) {
      sayOnce(view, orderNumber, topic, "retirée", "séance du " + when + " retirée",
              stored.performance, report);
      continue;
    }
    for (size_t z = 0; z < groups.size(); ++z) {
      // `numbers` runs parallel to `groups`; groups marked past are never compared for seats.
      if (numbers[z] != stored.groupIndex || groups[z].past) continue;
      const int32_t seats = seatsOf(groups[z]);
      if (seats == stored.seats) continue;
      sayOnce(view, orderNumber, topic, format("%d places", seats),
              format("%d place(s) au lieu de %d pour la séance du %s", seats, stored.seats,
                     when.c_str()),
              stored.performance, report);
    }
  }
}

}  // namespace orbiloge

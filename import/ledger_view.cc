/*
 * Holds one pass's view of the ledger: entries read once at the start and sorted by order then
 * group number, a map of groups recorded or read in full that overrides those entries, and pending
 * changes that writeLedgerChanges flushes. Each lookup tries the map first, then binary-searches
 * the entries. heldGroup loads a whole order lazily. A failed ledger read or write nulls `ledger`
 * and clears every pending list, after which the record functions do nothing. The file also turns
 * performance keys and decisions into the staff's yellow lines.
 */
#include "import/ledger_view.h"

#include <algorithm>
#include <exception>

#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// Pairs compare by order number, then group number, matching the order of `entries` so lower_bound
// can search them.
bool byId(const LedgerEntry& entry, LedgerGroupId id) {
  return LedgerGroupId{entry.orderNumber, entry.groupIndex} < id;
}

// The entry the pass read for `id`; null when the ledger held none.
const LedgerEntry* readEntry(const LedgerView& view, LedgerGroupId id) {
  const auto at = std::lower_bound(view.entries.begin(), view.entries.end(), id, byId);
  // lower_bound returns the first entry not below `id`, so a match must still be checked for
  // equality.
  if (at == view.entries.end() || at->orderNumber != id.first || at->groupIndex != id.second) {
    return nullptr;
  }
  return &*at;
}

// The entry of `id` with the pass's changes; nothing when the ledger holds
// no such group.
std::optional<LedgerEntry> heldEntry(const LedgerView& view, LedgerGroupId id) {
  const auto changed = view.groups.find(id);
  // A group the pass recorded or read in full overrides what the entry said at the start.
  if (changed != view.groups.end()) return entryOf(changed->second);
  const LedgerEntry* entry = readEntry(view, id);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

// The pass goes on without the ledger, told why.
void dropLedger(LedgerView& view, const std::string& reason) {
  // Pending changes are discarded, not kept for a retry; the null ledger turns the later record
  // and write calls into no-ops.
  view.ledger = nullptr;
  view.pending.clear();
  view.pendingNotes.clear();
  view.pendingProblems.clear();
  view.pendingWritten.clear();
  if (view.onFailure) view.onFailure(reason);
}

}  // namespace

MissingGroup missingGroup(const LedgerView& view, LedgerGroupId id) {
  const std::optional<LedgerEntry> known = heldEntry(view, id);
  if (!known) return MissingGroup::kWrite;
  // kToRewrite falls through to kWrite below, as an unknown group does.
  switch (known->state) {
    case LedgerState::kPresent:
      return MissingGroup::kRemovedNow;
    case LedgerState::kRemoved:
      return MissingGroup::kRemovedBefore;
    case LedgerState::kLost:
      return MissingGroup::kWriteLost;
    case LedgerState::kToRewrite:
      break;
  }
  return MissingGroup::kWrite;
}

const LedgerGroup* heldGroup(LedgerView& view, LedgerGroupId id) {
  const auto changed = view.groups.find(id);
  if (changed != view.groups.end()) return &changed->second;
  // The ledger is read only when an entry shows it holds the group, so an unknown id costs no
  // read.
  if (view.ledger == nullptr || readEntry(view, id) == nullptr) return nullptr;
  std::vector<LedgerGroup> read;
  try {
    read = view.ledger->groupsOf(id.first);
  } catch (const std::exception& error) {
    dropLedger(view, error.what());
    return nullptr;
  }
  // As the pass read them when it began: another process may have marked
  // some since, which the next pass reads.
  for (LedgerGroup& group : read) {
    const LedgerGroupId groupId{group.orderNumber, group.groupIndex};
    const LedgerEntry* entry = readEntry(view, groupId);
    // Groups stored after the pass began have no entry and are left out, so the pass decides only
    // on what it read at the start.
    if (entry == nullptr) continue;
    // State, show and date come from the entry. If another process has marked a group kToRewrite
    // since, it is still seen here as kRemoved until the next pass.
    group.state = entry->state;
    group.showId = entry->showId;
    group.recordedAt = entry->recordedAt;
    // emplace leaves any group the pass already recorded in place, so the pass's own changes win
    // over the full read.
    view.groups.emplace(groupId, std::move(group));
  }
  const auto found = view.groups.find(id);
  return found == view.groups.end() ? nullptr : &found->second;
}

void recordGroup(LedgerView& view, LedgerGroup group) {
  if (view.ledger == nullptr) return;
  const LedgerGroupId id{group.orderNumber, group.groupIndex};
  const auto changed = view.groups.find(id);
  const std::optional<LedgerEntry> known = heldEntry(view, id);
  // A group held in full is compared in full; one held as its entry only,
  // by what the entry keeps.
  if (changed != view.groups.end()
          ? changed->second.state == group.state && changed->second.showId == group.showId &&
                changed->second.key == group.key && changed->second.performance == group.performance
          : known && known->state == group.state && known->showId == group.showId &&
                known->keyHash == ledgerKeyHash(group.key)) {
    return;
  }
  // A group found stored again keeps when it was first found.
  if (known && group.state == LedgerState::kPresent && known->state != LedgerState::kToRewrite &&
      known->state != LedgerState::kLost) {
    group.recordedAt = known->recordedAt;
  }
  // The map is updated even in a dry run, so later decisions in the same pass see this group.
  view.groups[id] = group;
  if (view.writable) view.pending.push_back(std::move(group));
}

const std::string* noteOf(const LedgerView& view, uint32_t orderNumber, const std::string& topic) {
  const auto known = view.notes.find({orderNumber, topic});
  return known == view.notes.end() ? nullptr : &known->second;
}

void recordNote(LedgerView& view, LedgerNote note) {
  if (view.ledger == nullptr) return;
  view.notes[{note.orderNumber, note.topic}] = note.value;
  // A zero saidAt is stamped with the current time.
  if (note.saidAt == 0) note.saidAt = env().unixSeconds();
  if (view.writable) view.pendingNotes.push_back(std::move(note));
}

void recordWritten(LedgerView& view, LedgerWrite write) {
  if (view.ledger == nullptr || !view.writable) return;
  view.pendingWritten.push_back(std::move(write));
}

std::string staffLineOf(std::string_view line) {
  constexpr std::string_view kLead = "WARNING: ";
  // The lead is removed only when present; every trailing newline goes, not just one.
  if (line.substr(0, kLead.size()) == kLead) line.remove_prefix(kLead.size());
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

bool holdsGroup(const LedgerView& view, LedgerGroupId id) {
  return view.groups.count(id) != 0 || readEntry(view, id) != nullptr;
}

bool holdsOrder(const LedgerView& view, uint32_t orderNumber) {
  // {orderNumber, 0} is the lowest key any group of the order can have.
  const auto changed = view.groups.lower_bound({orderNumber, 0});
  if (changed != view.groups.end() && changed->first.first == orderNumber) return true;
  const auto read = std::lower_bound(view.entries.begin(), view.entries.end(),
                                     LedgerGroupId{orderNumber, 0}, byId);
  return read != view.entries.end() && read->orderNumber == orderNumber;
}

std::vector<LedgerGroup> heldGroupsOf(LedgerView& view, uint32_t orderNumber) {
  // The order's groups are read in full together, on the first that asks.
  const auto read = std::lower_bound(view.entries.begin(), view.entries.end(),
                                     LedgerGroupId{orderNumber, 0}, byId);
  if (read != view.entries.end() && read->orderNumber == orderNumber) {
    // Reading one group loads the whole order into `groups`, so the loop below sees all of its
    // groups.
    heldGroup(view, {read->orderNumber, read->groupIndex});
  }
  std::vector<LedgerGroup> held;
  for (auto at = view.groups.lower_bound({orderNumber, 0});
       at != view.groups.end() && at->first.first == orderNumber; ++at) {
    held.push_back(at->second);
  }
  return held;
}

std::vector<LedgerGroup> presentGroupsOf(LedgerView& view, uint32_t orderNumber) {
  std::vector<LedgerGroup> present;
  for (LedgerGroup& group : heldGroupsOf(view, orderNumber)) {
    if (group.state == LedgerState::kPresent) present.push_back(std::move(group));
  }
  return present;
}

void markGroupsLost(LedgerView& view, const PresenceIndex& stored) {
  // Runs only after a replaced database file, and only while the ledger is usable.
  if (view.ledger == nullptr || !view.newIdentity) return;
  // The groups present for the pass that the file lacks: first those it
  // read and has not changed, then those it changed.
  std::vector<LedgerGroupId> lost;
  for (const LedgerEntry& entry : view.entries) {
    const LedgerGroupId id{entry.orderNumber, entry.groupIndex};
    if (entry.state == LedgerState::kPresent && view.groups.count(id) == 0 &&
        !stored.contains(entry.orderNumber, entry.groupIndex, entry.showId)) {
      lost.push_back(id);
    }
  }
  for (const auto& [id, group] : view.groups) {
    if (group.state == LedgerState::kPresent &&
        !stored.contains(group.orderNumber, group.groupIndex, group.showId)) {
      lost.push_back(id);
    }
  }
  for (const LedgerGroupId& id : lost) {
    const LedgerGroup* held = heldGroup(view, id);
    // heldGroup nulls the ledger when a read fails; the remaining marks are then abandoned.
    if (view.ledger == nullptr) return;  // it could not be read
    if (held == nullptr) continue;
    LedgerGroup group = *held;
    group.state = LedgerState::kLost;
    view.groups[id] = group;
    if (view.writable) view.pending.push_back(std::move(group));
  }
  // Written with the marks, and only then: a ledger that got the identity
  // without the marks would take the lost rows for rows staff removed.
  if (!view.writable) view.newIdentity.reset();
}

void writeLedgerChanges(LedgerView& view) {
  if (view.ledger == nullptr || !view.writable) return;
  if (view.pending.empty() && view.pendingNotes.empty() && view.pendingProblems.empty() &&
      view.pendingWritten.empty() && !view.newIdentity) {
    return;
  }
  try {
    LedgerChanges changes;
    // Moved-from vectors are valid but in an unspecified state, so the clears below leave them
    // reliably empty.
    changes.groups = std::move(view.pending);
    changes.notes = std::move(view.pendingNotes);
    changes.problems = std::move(view.pendingProblems);
    changes.written = std::move(view.pendingWritten);
    view.pending.clear();
    view.pendingNotes.clear();
    view.pendingProblems.clear();
    view.pendingWritten.clear();
    view.ledger->store(changes);
    // The identity is set only after the changes are stored; if store throws, it is never set.
    if (view.newIdentity) view.ledger->setDatabaseIdentity(*view.newIdentity);
    view.newIdentity.reset();
  } catch (const std::exception& error) {
    dropLedger(view, error.what());
  }
}

std::optional<int64_t> performanceMinute(const std::string& key) {
  unsigned month, day, year, hour, minute;
  char end;
  // The key must be exactly 21 characters, with literal "00" seconds; `end` must read the closing
  // '#' for six fields to match.
  if (key.size() != 21 ||
      std::sscanf(key.c_str(), "#%2u/%2u/%4u %2u:%2u:00%c", &month, &day, &year, &hour, &minute,
                  &end) != 6 ||
      end != '#') {
    return std::nullopt;
  }
  // "#10/12/2025 20:30:00#" gives ((2025*100+10)*100+12)*10000+2030 = 202510122030.
  return ((int64_t{year} * 100 + month) * 100 + day) * 10000 + hour * 100 + minute;
}

std::string performanceText(const std::string& key) {
  const std::optional<int64_t> at = performanceMinute(key);
  // A key of any other form is shown unchanged.
  if (!at) return key;
  // From 202510122030, the day is 20251012: the day is 12, the month 10 and the year 2025, and the
  // time is 20h30, which gives "12/10/2025 à 20h30".
  const int64_t day = *at / 10000;
  return format("%02d/%02d/%04d à %02dh%02d", static_cast<int>(day % 100),
                static_cast<int>(day / 100 % 100), static_cast<int>(day / 10000),
                static_cast<int>(*at / 100 % 100), static_cast<int>(*at % 100));
}

std::string removedLine(uint32_t orderNumber, const LedgerGroup& group,
                        const std::string& reimportName) {
  return format(
      "WARNING: commande Wix [%u] : la réservation du %s (spectacle %d) n'est plus dans reserve ; "
      "elle n'est pas réécrite (pour la réécrire : orbiloge --reimport %s %u)\n",
      orderNumber, performanceText(group.performance).c_str(), group.showId, reimportName.c_str(),
      orderNumber);
}

std::string lostLine(uint32_t orderNumber, const std::string& performanceKey) {
  return format("WARNING: commande Wix [%u] : base remplacée, réservation du %s réécrite\n",
                orderNumber, performanceText(performanceKey).c_str());
}

}  // namespace orbiloge

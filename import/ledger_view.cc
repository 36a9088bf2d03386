#include "import/ledger_view.h"

#include <exception>

#include "platform/text.h"

namespace orbiloge {

MissingGroup missingGroup(const LedgerView& view, LedgerGroupId id) {
  const auto known = view.groups.find(id);
  if (known == view.groups.end()) return MissingGroup::kWrite;
  switch (known->second.state) {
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

void recordGroup(LedgerView& view, LedgerGroup group) {
  if (view.ledger == nullptr) return;
  const LedgerGroupId id{group.orderNumber, group.groupIndex};
  const auto known = view.groups.find(id);
  if (known != view.groups.end() && known->second.state == group.state &&
      known->second.showId == group.showId && known->second.key == group.key &&
      known->second.performance == group.performance) {
    return;
  }
  // A group found stored again keeps when it was first found.
  if (known != view.groups.end() && group.state == LedgerState::kPresent &&
      known->second.state != LedgerState::kToRewrite && known->second.state != LedgerState::kLost) {
    group.recordedAt = known->second.recordedAt;
  }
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
  if (view.writable) view.pendingNotes.push_back(std::move(note));
}

std::vector<LedgerGroup> presentGroupsOf(const LedgerView& view, uint32_t orderNumber) {
  std::vector<LedgerGroup> present;
  for (auto at = view.groups.lower_bound({orderNumber, 0});
       at != view.groups.end() && at->first.first == orderNumber; ++at) {
    if (at->second.state == LedgerState::kPresent) present.push_back(at->second);
  }
  return present;
}

void markGroupsLost(LedgerView& view, const PresenceIndex& stored) {
  if (view.ledger == nullptr || !view.newIdentity) return;
  for (auto& [id, group] : view.groups) {
    if (group.state != LedgerState::kPresent) continue;
    if (stored.contains(group.orderNumber, group.groupIndex, group.showId)) continue;
    group.state = LedgerState::kLost;
    if (view.writable) view.pending.push_back(group);
  }
  // Written with the marks, and only then: a ledger that got the identity
  // without the marks would take the lost rows for rows staff removed.
  if (!view.writable) view.newIdentity.reset();
}

void writeLedgerChanges(LedgerView& view) {
  if (view.ledger == nullptr || !view.writable) return;
  if (view.pending.empty() && view.pendingNotes.empty() && !view.newIdentity) return;
  try {
    view.ledger->store(view.pending, view.pendingNotes);
    if (view.newIdentity) view.ledger->setDatabaseIdentity(*view.newIdentity);
    view.pending.clear();
    view.pendingNotes.clear();
    view.newIdentity.reset();
  } catch (const std::exception& error) {
    view.ledger = nullptr;
    view.pending.clear();
    view.pendingNotes.clear();
    if (view.onFailure) view.onFailure(error.what());
  }
}

std::string performanceText(const std::string& key) {
  unsigned month, day, year, hour, minute;
  char end;
  if (key.size() != 21 ||
      std::sscanf(key.c_str(), "#%2u/%2u/%4u %2u:%2u:00%c", &month, &day, &year, &hour, &minute,
                  &end) != 6 ||
      end != '#') {
    return key;
  }
  return format("%02u/%02u/%04u à %02uh%02u", day, month, year, hour, minute);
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

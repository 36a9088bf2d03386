// What the import asks of the ledger ("registre"): the groups the program
// stored or found stored, so that a row staff removed from reserve is not
// written again, and one lost with a replaced database file is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/import_report.h"
#include "import/presence.h"
#include "platform/ledger.h"

namespace orbiloge {

// An order's group: its order number and the group number of its key.
using LedgerGroupId = std::pair<uint32_t, uint32_t>;

// What a polling pass knows of the ledger: read once when the pass starts,
// as entries (a ledger of years holds hundreds of thousands of groups), and
// the changes of the window under way, written when the window ends.
struct LedgerView {
  // Not owned; null without a ledger, and then the import is as it would be
  // without one.
  Ledger* ledger = nullptr;
  // False in a dry run: the ledger is read, never written.
  bool writable = false;
  // Every group of the ledger as the pass read it when it began (Ledger::
  // entries), ordered by order number then group number.
  std::vector<LedgerEntry> entries;
  // The groups the pass's windows recorded, and those read in full
  // (heldGroup): they stand over their entries.
  std::map<LedgerGroupId, LedgerGroup> groups;
  // The changes of the window under way, not yet written.
  std::vector<LedgerGroup> pending;
  // What was last said of each order, by order and topic, with the window's
  // changes, and those changes not yet written.
  std::map<std::pair<uint32_t, std::string>, std::string> notes;
  std::vector<LedgerNote> pendingNotes;
  // Set when the database file is not the one the ledger belongs to (a
  // restore): its identity, which the first run writes into the ledger once
  // it has marked the groups lost with the old file.
  std::optional<std::string> newIdentity;
  // The problems the ledger keeps (LedgerProblem), by order and text, with
  // the pass's changes, and those changes not yet written.
  std::map<std::pair<uint32_t, std::string>, LedgerProblem> problems;
  std::vector<LedgerProblem> pendingProblems;
  // The rows the window wrote, not yet written to the ledger.
  std::vector<LedgerWrite> pendingWritten;
  // When the pass began (unix seconds), and its local day as AAAAMMJJ: a
  // problem is said once a day, and counted once a pass.
  int64_t passStarted = 0;
  int32_t today = 0;
  // The problems of the pass left unsaid, said already today.
  std::set<std::pair<uint32_t, std::string>> repeats;
  // The pass as the journal records it when it ends (Ledger::recordPass):
  // each window's outcome, and why the shop or the database failed.
  LedgerPass pass;
  // How the removed line names the database in the command it suggests.
  std::string reimportName;
  // Told why the ledger could not be written; the import then goes on
  // without it.
  std::function<void(const std::string& reason)> onFailure;
};

// What becomes of a group whose row reserve lacks.
enum class MissingGroup {
  kWrite,          // never stored, or marked to be written again: written
  kWriteLost,      // lost with a replaced database file: written, said in yellow
  kRemovedNow,     // stored, and staff removed its row since: said, not written
  kRemovedBefore,  // said before: not written, nothing said
};
MissingGroup missingGroup(const LedgerView& view, LedgerGroupId id);

// The group `id` in full, as the pass holds it: from `groups`, or else, when
// an entry holds it, its order's groups read from the ledger (Ledger::
// groupsOf) with the state, show and date of their entries, and kept in
// `groups`. Null when the ledger holds no such group, and when it cannot be
// read: that is told to onFailure and leaves the view without its ledger for
// the rest of the pass. Never throws.
const LedgerGroup* heldGroup(LedgerView& view, LedgerGroupId id);

// Records `group` as stored or found stored (kPresent), or with another
// state, in the view and, when the view is writable, among the changes to
// write. A group the view holds with the same state, show and key (its
// hash) is left as it is: found again at every pass, it is written once.
void recordGroup(LedgerView& view, LedgerGroup group);

// Records a row the window wrote, for the status report and the daily
// summary; nothing when the view is not writable.
void recordWritten(LedgerView& view, LedgerWrite write);

// What was last said of `orderNumber` on `topic`; null when nothing was.
const std::string* noteOf(const LedgerView& view, uint32_t orderNumber, const std::string& topic);

// Keeps what is said now of an order on a topic, as recordGroup keeps a
// group; its staff line, when it has one, is dated now.
void recordNote(LedgerView& view, LedgerNote note);

// A yellow line as a staff line (LedgerNote::staffLine): without its
// "WARNING: " and its end of line.
std::string staffLineOf(std::string_view line);

// Whether the view holds group `id`, or any group of `orderNumber`, in any
// state.
bool holdsGroup(const LedgerView& view, LedgerGroupId id);
bool holdsOrder(const LedgerView& view, uint32_t orderNumber);

// Every group of `orderNumber` the view holds, in full (heldGroup), by group
// number; none when the ledger cannot be read.
std::vector<LedgerGroup> heldGroupsOf(LedgerView& view, uint32_t orderNumber);

// The groups of `orderNumber` the view holds as present in reserve, by group
// number.
std::vector<LedgerGroup> presentGroupsOf(LedgerView& view, uint32_t orderNumber);

// When the database file was replaced (newIdentity), marks lost every group
// the ledger holds as present that `stored` lacks (each read in full,
// heldGroup), and sets the new identity among the changes, so that this is
// done once whatever the number of windows. `stored` must hold the whole
// table.
void markGroupsLost(LedgerView& view, const PresenceIndex& stored);

// Writes the window's changes in one transaction, the identity too when set.
// A failure is told to onFailure and leaves the view without its ledger for
// the rest of the pass. Never throws.
void writeLedgerChanges(LedgerView& view);

// A performance key "#MM/DD/YYYY hh:mm:00#" as a number that sorts as time
// does, AAAAMMJJHHMM; nothing for a key of another form.
std::optional<int64_t> performanceMinute(const std::string& key);

// A performance key "#MM/DD/YYYY hh:mm:00#" as staff read it, "JJ/MM/AAAA à
// HHhMM"; the key itself when it has another form.
std::string performanceText(const std::string& key);

// The yellow lines of a group the ledger decides on.
std::string removedLine(uint32_t orderNumber, const LedgerGroup& group,
                        const std::string& reimportName);
std::string lostLine(uint32_t orderNumber, const std::string& performanceKey);

}  // namespace orbiloge

#include "import/ledger_view.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orbiloge {
namespace {

// Records what is written, and gives the groups it holds (in order) to the
// reads of one order; fails every write, or every read, when told to.
class RecordingLedger : public Ledger {
 public:
  using Ledger::store;
  std::vector<std::vector<LedgerGroup>> stores;
  std::vector<std::string> identities;
  bool failing = false;
  std::vector<LedgerGroup> held;
  std::vector<uint32_t> ordersRead;
  bool failingReads = false;

  std::vector<LedgerGroup> groups() override { return held; }
  std::vector<LedgerEntry> entries() override {
    std::vector<LedgerEntry> entries;
    for (const LedgerGroup& g : held) entries.push_back(entryOf(g));
    return entries;
  }
  std::vector<LedgerGroup> groupsOf(uint32_t order) override {
    if (failingReads) throw LedgerError("disk I/O error");
    ordersRead.push_back(order);
    std::vector<LedgerGroup> of;
    for (const LedgerGroup& g : held) {
      if (g.orderNumber == order) of.push_back(g);
    }
    return of;
  }
  std::optional<std::string> databaseIdentity() override { return std::nullopt; }
  void setDatabaseIdentity(const std::string& identity) override {
    if (failing) throw LedgerError("disk I/O error");
    identities.push_back(identity);
  }
  LedgerPass lastPass() override { return {}; }
  void recordPass(const LedgerPass&) override {}
  LedgerJournal journal(int64_t) override { return {}; }
  void store(const LedgerChanges& changes) override {
    if (failing) throw LedgerError("database or disk is full");
    stores.push_back(changes.groups);
    noteStores.push_back(changes.notes);
    problemStores.push_back(changes.problems);
  }
  std::vector<std::vector<LedgerProblem>> problemStores;
  std::vector<LedgerNote> notes() override { return {}; }
  std::vector<std::vector<LedgerNote>> noteStores;
  int markForRewrite(std::optional<uint32_t>) override { return 0; }
};

LedgerGroup group(uint32_t order, uint32_t index, LedgerState state, int32_t show = 17) {
  return {order, index, "#10/12/2025 20:30:00#", show, std::to_string(order) + " [x]", 2, 600000,
          1000,  state};
}

class LedgerViewTest : public ::testing::Test {
 protected:
  LedgerViewTest() {
    view.ledger = &ledger;
    view.writable = true;
    view.onFailure = [this](const std::string& reason) { failures.push_back(reason); };
  }
  void hold(const LedgerGroup& g) { view.groups[{g.orderNumber, g.groupIndex}] = g; }
  // The ledger holds `groups` (in order), read as entries when the pass began.
  void holdInLedger(const std::vector<LedgerGroup>& groups) {
    ledger.held = groups;
    view.entries = ledger.entries();
  }

  RecordingLedger ledger;
  LedgerView view;
  std::vector<std::string> failures;
};

TEST_F(LedgerViewTest, WhatBecomesOfAGroupThatReserveLacks) {
  const struct {
    std::optional<LedgerState> held;
    MissingGroup expected;
  } cases[] = {
      {std::nullopt, MissingGroup::kWrite},
      {LedgerState::kPresent, MissingGroup::kRemovedNow},
      {LedgerState::kRemoved, MissingGroup::kRemovedBefore},
      {LedgerState::kToRewrite, MissingGroup::kWrite},
      {LedgerState::kLost, MissingGroup::kWriteLost},
  };
  for (const auto& c : cases) {
    view.groups.clear();
    if (c.held) hold(group(5001, 1, *c.held));
    EXPECT_EQ(missingGroup(view, {5001, 1}), c.expected) << static_cast<int>(c.held.has_value());
    // Another group of the same order is another group.
    EXPECT_EQ(missingGroup(view, {5001, 0}), MissingGroup::kWrite);
  }
}

TEST_F(LedgerViewTest, AGroupFoundAgainIsWrittenOnceAndKeepsWhenItWasFound) {
  recordGroup(view, group(5001, 0, LedgerState::kPresent));
  ASSERT_EQ(view.pending.size(), 1u);
  LedgerGroup again = group(5001, 0, LedgerState::kPresent);
  again.recordedAt = 2000;
  recordGroup(view, again);
  EXPECT_EQ(view.pending.size(), 1u);
  // Its row moved to another show: recorded again, first found as before.
  LedgerGroup moved = group(5001, 0, LedgerState::kPresent, 18);
  moved.recordedAt = 3000;
  recordGroup(view, moved);
  ASSERT_EQ(view.pending.size(), 2u);
  EXPECT_EQ(view.pending[1].showId, 18);
  EXPECT_EQ(view.pending[1].recordedAt, 1000);
  // Written again after a removal, it is written now.
  hold(group(5002, 0, LedgerState::kToRewrite));
  LedgerGroup rewritten = group(5002, 0, LedgerState::kPresent);
  rewritten.recordedAt = 4000;
  recordGroup(view, rewritten);
  EXPECT_EQ(view.pending.back().recordedAt, 4000);
  writeLedgerChanges(view);
  ASSERT_EQ(ledger.stores.size(), 1u);
  EXPECT_EQ(ledger.stores[0].size(), 3u);
  EXPECT_TRUE(view.pending.empty());
}

TEST_F(LedgerViewTest, ADryRunReadsAndNeverWrites) {
  view.writable = false;
  recordGroup(view, group(5001, 0, LedgerState::kRemoved));
  EXPECT_EQ(missingGroup(view, {5001, 0}), MissingGroup::kRemovedBefore);
  view.newIdentity = "8:42";
  PresenceIndex stored;
  hold(group(5002, 0, LedgerState::kPresent));
  markGroupsLost(view, stored);
  EXPECT_EQ(missingGroup(view, {5002, 0}), MissingGroup::kWriteLost);
  writeLedgerChanges(view);
  EXPECT_TRUE(ledger.stores.empty());
  EXPECT_TRUE(ledger.identities.empty());
}

// Only what was present and the restored file lacks was lost; what staff
// removed stays removed. The new identity is written with the marks.
TEST_F(LedgerViewTest, ARestoredFileLostWhatItLacks) {
  hold(group(5001, 0, LedgerState::kPresent));
  hold(group(5002, 0, LedgerState::kPresent));
  hold(group(5003, 0, LedgerState::kRemoved));
  PresenceIndex stored;
  stored.add(storedRowOf("5002 [x]", 17));
  view.newIdentity = "8:42";
  markGroupsLost(view, stored);
  EXPECT_EQ(missingGroup(view, {5001, 0}), MissingGroup::kWriteLost);
  EXPECT_EQ(view.groups.at({5002, 0}).state, LedgerState::kPresent);
  EXPECT_EQ(missingGroup(view, {5003, 0}), MissingGroup::kRemovedBefore);
  writeLedgerChanges(view);
  ASSERT_EQ(ledger.stores.size(), 1u);
  ASSERT_EQ(ledger.stores[0].size(), 1u);
  EXPECT_EQ(ledger.stores[0][0].orderNumber, 5001u);
  EXPECT_EQ(ledger.identities, std::vector<std::string>{"8:42"});
  EXPECT_FALSE(view.newIdentity);
}

TEST_F(LedgerViewTest, AWriteThatFailsLeavesThePassWithoutTheLedger) {
  ledger.failing = true;
  recordGroup(view, group(5001, 0, LedgerState::kPresent));
  writeLedgerChanges(view);
  EXPECT_EQ(failures, std::vector<std::string>{"database or disk is full"});
  EXPECT_EQ(view.ledger, nullptr);
  // Without it, every group is written as it would be without a ledger.
  recordGroup(view, group(5002, 0, LedgerState::kPresent));
  EXPECT_TRUE(view.pending.empty());
}

// What the pass read when it began is decided on as what the windows
// recorded: the same answers, from the entries alone.
TEST_F(LedgerViewTest, GroupsReadAsEntriesAreDecidedAsGroupsRecorded) {
  const LedgerState states[] = {LedgerState::kPresent, LedgerState::kRemoved,
                                LedgerState::kToRewrite, LedgerState::kLost};
  std::vector<LedgerGroup> groups;
  for (uint32_t n = 0; n < 4; ++n) groups.push_back(group(5001 + n, 1, states[n]));
  holdInLedger(groups);
  for (const LedgerGroup& g : groups) {
    view.groups.clear();
    const MissingGroup fromEntry = missingGroup(view, {g.orderNumber, 1});
    hold(g);
    EXPECT_EQ(fromEntry, missingGroup(view, {g.orderNumber, 1})) << g.orderNumber;
    EXPECT_EQ(missingGroup(view, {g.orderNumber, 0}), MissingGroup::kWrite);
  }
  view.groups.clear();
  // Found again as it is held: nothing to write, nothing read in full.
  LedgerGroup again = groups[0];
  again.recordedAt = 2000;
  recordGroup(view, again);
  EXPECT_TRUE(view.pending.empty());
  // Under another key: written again, first found as before.
  again.key = "5001 [y]";
  recordGroup(view, again);
  ASSERT_EQ(view.pending.size(), 1u);
  EXPECT_EQ(view.pending[0].recordedAt, 1000);
  EXPECT_EQ(missingGroup(view, {5001, 1}), MissingGroup::kRemovedNow);
  EXPECT_TRUE(ledger.ordersRead.empty());
}

// A group held only as an entry is read in full when a line needs it, with
// its order's other groups, once; as the pass began, whatever another
// process marked since.
TEST_F(LedgerViewTest, AGroupIsReadInFullOnceAsThePassBegan) {
  holdInLedger({group(5001, 0, LedgerState::kRemoved), group(5001, 1, LedgerState::kPresent),
                group(5002, 0, LedgerState::kPresent)});
  ledger.held[0].state = LedgerState::kToRewrite;
  const LedgerGroup* held = heldGroup(view, {5001, 1});
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, group(5001, 1, LedgerState::kPresent));
  EXPECT_EQ(heldGroup(view, {5001, 0})->state, LedgerState::kRemoved);
  EXPECT_EQ(heldGroup(view, {5001, 2}), nullptr);
  EXPECT_EQ(heldGroup(view, {5003, 0}), nullptr);
  EXPECT_EQ(ledger.ordersRead, std::vector<uint32_t>{5001});
  EXPECT_TRUE(view.pending.empty());
  ledger.failingReads = true;
  recordGroup(view, group(5003, 0, LedgerState::kPresent));
  EXPECT_EQ(heldGroup(view, {5002, 0}), nullptr);
  EXPECT_EQ(failures, std::vector<std::string>{"disk I/O error"});
  EXPECT_EQ(view.ledger, nullptr);
  EXPECT_TRUE(view.pending.empty());
}

// On a restored file, the groups read as entries are marked lost in full.
TEST_F(LedgerViewTest, ARestoredFileLostWhatItLacksOfTheGroupsRead) {
  holdInLedger({group(5001, 0, LedgerState::kPresent), group(5002, 0, LedgerState::kPresent),
                group(5003, 0, LedgerState::kRemoved)});
  hold(group(5004, 0, LedgerState::kPresent));
  PresenceIndex stored;
  stored.add(storedRowOf("5002 [x]", 17));
  view.newIdentity = "8:42";
  markGroupsLost(view, stored);
  EXPECT_EQ(missingGroup(view, {5001, 0}), MissingGroup::kWriteLost);
  EXPECT_EQ(missingGroup(view, {5002, 0}), MissingGroup::kRemovedNow);
  EXPECT_EQ(missingGroup(view, {5003, 0}), MissingGroup::kRemovedBefore);
  EXPECT_EQ(missingGroup(view, {5004, 0}), MissingGroup::kWriteLost);
  writeLedgerChanges(view);
  ASSERT_EQ(ledger.stores.size(), 1u);
  EXPECT_EQ(ledger.stores[0], (std::vector<LedgerGroup>{group(5001, 0, LedgerState::kLost),
                                                        group(5004, 0, LedgerState::kLost)}));
  EXPECT_EQ(ledger.identities, std::vector<std::string>{"8:42"});
}

TEST_F(LedgerViewTest, PerformancesAsStaffReadThem) {
  EXPECT_EQ(performanceText("#10/12/2025 20:30:00#"), "12/10/2025 à 20h30");
  EXPECT_EQ(performanceText("#01/02/2026 09:05:00#"), "02/01/2026 à 09h05");
  EXPECT_EQ(performanceText("#10/12/2025 20:30#"), "#10/12/2025 20:30#");
  EXPECT_EQ(removedLine(5001, group(5001, 0, LedgerState::kPresent), "\"base.db\""),
            "WARNING: commande Wix [5001] : la réservation du 12/10/2025 à 20h30 (spectacle 17) "
            "n'est plus dans reserve ; elle n'est pas réécrite (pour la réécrire : orbiloge "
            "--reimport \"base.db\" 5001)\n");
  EXPECT_EQ(lostLine(5001, "#10/12/2025 20:30:00#"),
            "WARNING: commande Wix [5001] : base remplacée, réservation du 12/10/2025 à 20h30 "
            "réécrite\n");
}

}  // namespace
}  // namespace orbiloge

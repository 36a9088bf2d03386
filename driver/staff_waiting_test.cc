#include "driver/staff_waiting.h"

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

// 2024-11-15 12:00:00 UTC; the fake clock's local time is UTC.
constexpr int64_t kNow = 1731672000;
constexpr int64_t kDay = 86400;
constexpr char kComing[] = "#10/12/2025 20:30:00#";
constexpr char kPast[] = "#11/14/2024 20:30:00#";

LedgerGroup group(uint32_t order, LedgerState state, const char* performance = kComing) {
  return {order, 0, performance, 17, std::to_string(order), 2, 600000, kNow - kDay, state};
}

TEST(StaffWaitingTest, PerformancesToComeAndDays) {
  ScopedFakeEnv env;
  const struct {
    const char* key;
    bool toCome;
  } cases[] = {
      {kComing, true},
      {kPast, false},
      {"#11/15/2024 12:00:00#", true},  // this very minute
      {"#11/15/2024 11:59:00#", false},
      {"20 h 30", true},  // another form: kept in sight
  };
  for (const auto& c : cases) EXPECT_EQ(performanceToCome(c.key, kNow), c.toCome) << c.key;
  EXPECT_EQ(dayBefore(kNow), 20241114);
  EXPECT_EQ(dayBefore(kNow - 12 * 3600), 20241114);  // at midnight
  EXPECT_EQ(dayBefore(kNow - 12 * 3600 - 1), 20241113);
  EXPECT_EQ(dayBefore(kNow, 7), 20241108);
  EXPECT_EQ(localMidnight(kNow), kNow - 12 * 3600);
  EXPECT_EQ(dayText(20241105), "05/11/2024");
  EXPECT_EQ(localTimeText(kNow + 65), "15/11/2024 à 12h01");
}

TEST(StaffWaitingTest, WhatWaitsForStaff) {
  ScopedFakeEnv env;
  MemoryLedger ledger;
  ledger.store(
      std::vector<LedgerGroup>{group(1, LedgerState::kRemoved),         // waits
                               group(2, LedgerState::kRemoved, kPast),  // past: no longer
                               group(3, LedgerState::kToRewrite),       // asked back: no
                               group(4, LedgerState::kRemoved),         // refunded, then removed
                               group(5, LedgerState::kPresent),  // refunded, still there: waits
                               group(6, LedgerState::kPresent)});
  LedgerJournal journal;
  journal.staffItems = {
      {4, "statut", "remboursée", kComing, kNow - kDay},
      {5, "statut", "remboursée", kComing, kNow - kDay},
      {7, "statut", "non importée", "", kNow - 29 * kDay},  // order-wide, recent: waits
      {8, "statut", "non importée", "", kNow - 31 * kDay},  // too old
      {9, "séance 0", "modifiée", kPast, kNow - kDay},      // performance past
  };
  journal.passes = {{kNow - 600, kNow - 590, 300000, {}, "", ""},
                    {kNow - 300, kNow - 290, 300000, {}, "ERROR: boutique", ""}};
  journal.problems = {{10, "ERROR: vieux", kNow - kDay, kNow - 601, 3, 20241114},
                      {11, "ERROR: ouvert", kNow - kDay, kNow - 600, 3, 20241115},
                      {12, "ERROR: encore", kNow - 300, kNow - 295, 1, 20241115}};
  const StaffWaiting waiting = staffWaiting(ledger, journal, kNow);
  ASSERT_EQ(waiting.removed.size(), 1u);
  EXPECT_EQ(waiting.removed[0].orderNumber, 1u);
  ASSERT_EQ(waiting.items.size(), 2u);
  EXPECT_EQ(waiting.items[0].orderNumber, 5u);
  EXPECT_EQ(waiting.items[1].orderNumber, 7u);
  // Seen since the last pass that read every window.
  ASSERT_EQ(waiting.problems.size(), 2u);
  EXPECT_EQ(waiting.problems[0].orderNumber, 11u);
  EXPECT_EQ(waiting.orders(), 3);
  EXPECT_FALSE(waiting.empty());

  // Without a pass that read every window, every problem kept counts.
  journal.passes.erase(journal.passes.begin());
  EXPECT_EQ(staffWaiting(ledger, journal, kNow).problems.size(), 3u);
  EXPECT_TRUE(staffWaiting(ledger, LedgerJournal{}, kNow + 400 * kDay).empty());
}

}  // namespace
}  // namespace orbiloge

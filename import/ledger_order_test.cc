#include "import/ledger_order.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

constexpr char kOct11[] = "#10/11/2025 20:30:00#";
constexpr char kOct12[] = "#10/12/2025 20:30:00#";
constexpr char kOct13[] = "#10/13/2025 20:30:00#";

PerformanceGroup groupAt(const char* key, int32_t seats = 2) {
  PerformanceGroup group;
  group.key = key;
  LineEntry entry;
  entry.key = key;
  entry.quantity = seats;
  group.entries.push_back(entry);
  return group;
}

class LedgerOrderTest : public ::testing::Test {
 protected:
  void hold(uint32_t order, uint32_t index, const char* performance, int32_t show,
            LedgerState state = LedgerState::kPresent, int32_t seats = 2) {
    view.groups[{order, index}] = {order, index, performance, show, "k", seats, 0, 0, state};
  }
  std::string said(uint32_t order, const std::vector<PerformanceGroup>& groups,
                   const std::vector<uint32_t>& numbers) {
    env.fake.out.clear();
    sayOrderEdits(view, order, groups, numbers, ImportReport{false});
    return env.fake.out;
  }

  LedgerOrderTest() {
    view.ledger = &ledger;
    view.writable = true;
  }

  ScopedFakeEnv env;
  MemoryLedger ledger;
  LedgerView view;
};

// The ledger, not the place, says which stored group a performance is; a
// performance it does not hold takes the lowest number no row and no stored
// group of the order uses.
TEST_F(LedgerOrderTest, GroupNumbersComeFromTheLedger) {
  hold(803, 0, kOct12, 12);
  hold(900, 1, kOct11, 11);  // another order's
  const struct {
    const char* name;
    std::vector<PerformanceGroup> groups;
    std::vector<StoredRow> rows;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"unchanged", {groupAt(kOct12)}, {{803, 0, true, 12}}, {0}},
      {"added before", {groupAt(kOct11), groupAt(kOct12)}, {{803, 0, true, 12}}, {1, 0}},
      {"added before and after",
       {groupAt(kOct11), groupAt(kOct12), groupAt(kOct13)},
       {{803, 0, true, 12}},
       {1, 0, 2}},
      {"a row under a number the ledger lacks",
       {groupAt(kOct11), groupAt(kOct12)},
       {{803, 0, true, 12}, {803, 1, true, 40}},
       {2, 0}},
      {"moved", {groupAt(kOct13)}, {{803, 0, true, 12}}, {1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ledgerGroupNumbers(view, 803, c.groups, c.rows), c.numbers) << c.name;
  }
  EXPECT_TRUE(ledgerHoldsOrder(view, 803));
  EXPECT_FALSE(ledgerHoldsOrder(view, 804));
}

// The rule for rows of earlier versions (a lower number booking the same
// show) holds only for rows the ledger does not hold.
TEST_F(LedgerOrderTest, ARowTheLedgerHoldsIsNeverTakenForAnotherGroup) {
  hold(804, 0, kOct11, 11);
  const std::vector<StoredRow> moved = {{804, 0, true, 12}};  // staff moved it to show 12
  EXPECT_TRUE(heldOrderHasRow(view, 804, moved, 0, 11));
  EXPECT_FALSE(heldOrderHasRow(view, 804, moved, 1, 12));
  const std::vector<StoredRow> older = {{804, 0, true, 11}, {804, 1, true, 12}};
  EXPECT_TRUE(heldOrderHasRow(view, 804, older, 2, 12));
  EXPECT_FALSE(heldOrderHasRow(view, 804, older, 2, 13));
}

TEST_F(LedgerOrderTest, EditsAreSaidOnceAndAgainWhenTheyChange) {
  hold(804, 0, kOct11, 11);
  hold(805, 0, kOct11, 11);
  hold(806, 0, kOct11, 11, LedgerState::kRemoved);
  const std::string edit =
      "<14>WARNING: commande Wix [%u] modifiée dans la boutique : %s ; reserve n'est pas "
      "modifiée, à vérifier dans la billetterie\n<15>";
  const auto line = [&edit](uint32_t order, const std::string& change) {
    char text[512];
    std::snprintf(text, sizeof(text), edit.c_str(), order, change.c_str());
    return std::string(text);
  };
  EXPECT_EQ(said(804, {groupAt(kOct13, 3)}, {1}),
            line(804, "séance du 11/10/2025 à 20h30 retirée"));
  EXPECT_EQ(said(804, {groupAt(kOct13, 3)}, {1}), "");
  EXPECT_EQ(said(805, {groupAt(kOct11, 3)}, {0}),
            line(805, "3 place(s) au lieu de 2 pour la séance du 11/10/2025 à 20h30"));
  EXPECT_EQ(said(805, {groupAt(kOct11, 3)}, {0}), "");
  EXPECT_EQ(said(805, {groupAt(kOct11, 4)}, {0}),
            line(805, "4 place(s) au lieu de 2 pour la séance du 11/10/2025 à 20h30"));
  EXPECT_EQ(said(805, {groupAt(kOct11, 2)}, {0}), "");
  // A row removed from reserve is said as such, not as an edit.
  EXPECT_EQ(said(806, {groupAt(kOct13)}, {1}), "");
}

}  // namespace
}  // namespace orbiloge

/*
 * Drives sayProblem and repeatsLine through passes on a fake clock, with a LedgerView over an
 * in-memory ledger. startPass stands for a new polling pass: it moves the clock, passStarted and
 * today, and clears the repeats. The view's problems stay, as the ledger's would.
 */
#include "import/order_problems.h"

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

constexpr char kNoShow[] =
    "ERROR:[commande Wix [5004] pas de spectacle trouvé à la date/heure suivante: "
    "#12/20/2026 20:30:00#]\n";

class OrderProblemsTest : public ::testing::Test {
 protected:
  OrderProblemsTest() {
    view.ledger = &ledger;
    view.writable = true;
    view.reimportName = "\"/data/base.db\"";
    // Each test starts in a pass at time 1000 on day 20261215.
    startPass(1000, 20261215);
  }
  void startPass(int64_t at, int32_t day) {
    env.fake.now = at;
    view.passStarted = at;
    view.today = day;
    // pendingProblems is not cleared, so it keeps growing across the passes of one test.
    view.repeats.clear();
  }
  ScopedFakeEnv env;
  MemoryLedger ledger;
  LedgerView view;
};

TEST_F(OrderProblemsTest, SaysAProblemOnceADayAndCountsItsPasses) {
  struct Step {
    int64_t at;
    int32_t day;
    bool verbose;
    bool said;
    int passes;
  };
  // At 1300 the entry's lastSeen of 1000 is before passStarted, so passes becomes 2. saidDay
  // already equals today, so the line is held back. At 90000 the day changes, so the line is said
  // once again.
  const Step steps[] = {
      {1000, 20261215, false, true, 1},   // first seen
      {1300, 20261215, false, false, 2},  // same day: a repeat
      {1600, 20261215, true, true, 3},    // verbose: said at every pass
      {1900, 20261215, false, false, 4},
      {90000, 20261216, false, true, 5},  // the next day: said again, once
      {90300, 20261216, false, false, 6},
  };
  for (const Step& step : steps) {
    startPass(step.at, step.day);
    EXPECT_EQ(sayProblem(view, 5004, kNoShow, step.verbose), step.said) << step.at;
    // Only one order and text is ever used here, so the first entry is the only one.
    const LedgerProblem& problem = view.problems.begin()->second;
    EXPECT_EQ(problem.passes, step.passes) << step.at;
    EXPECT_EQ(problem.firstSeen, 1000);
    EXPECT_EQ(problem.lastSeen, step.at);
    // sizeof counts the terminating NUL, so subtracting 2 also drops the newline that sayProblem
    // strips.
    EXPECT_EQ(problem.text, std::string(kNoShow).substr(0, sizeof(kNoShow) - 2));
    // startPass empties the repeats, so they hold the id only on passes whose line was held back.
    EXPECT_EQ(view.repeats.size(), step.said ? 0u : 1u) << step.at;
  }
}

TEST_F(OrderProblemsTest, OnePassCountsOnceAndNamesItsRepeatsInOneLine) {
  EXPECT_TRUE(sayProblem(view, 5004, kNoShow, false));
  startPass(1300, 20261215);
  EXPECT_FALSE(sayProblem(view, 5004, kNoShow, false));
  // lastSeen is now 1300, which is not before passStarted, so passes stays 2. The repeats set
  // already holds this id, so repeatsLine still counts 1.
  EXPECT_FALSE(sayProblem(view, 5004, kNoShow, false));  // a second window of the pass
  // A new order has no entry yet, so it is said on the same day.
  EXPECT_TRUE(
      sayProblem(view, 5005, "ERROR: formule [X] inconnue dans la commande Wix [5005]\n", false));
  EXPECT_EQ(view.problems.at({5004, std::string(kNoShow).substr(0, sizeof(kNoShow) - 2)}).passes,
            2);
  EXPECT_EQ(repeatsLine(view),
            "WARNING: 1 problème(s) déjà signalé(s) aujourd'hui restent à corriger : orbiloge "
            "--status \"/data/base.db\"\n");
  // A different text of the same order is another problem.
  EXPECT_TRUE(
      sayProblem(view, 5004, "ERROR: commande Wix [5004] : quantité illisible [x]\n", false));
}

TEST_F(OrderProblemsTest, WithoutAWritableLedgerEveryLineIsSaid) {
  // One case has no ledger at all. The other has a ledger that cannot be written.
  for (bool writable : {false, true}) {
    LedgerView other;
    other.ledger = writable ? nullptr : &ledger;
    other.writable = writable;
    other.today = 20261215;
    for (int pass = 0; pass < 3; ++pass) EXPECT_TRUE(sayProblem(other, 5004, kNoShow, false));
    // The early return comes before the pending queue, so nothing is left to write.
    EXPECT_TRUE(other.pendingProblems.empty());
    EXPECT_EQ(repeatsLine(other), "");
  }
}

TEST_F(OrderProblemsTest, TheProblemsAreWrittenWithTheWindow) {
  sayProblem(view, 5004, kNoShow, false);
  // The asserts expect the write to store the said day and empty the pending queue.
  writeLedgerChanges(view);
  ASSERT_EQ(ledger.problems.size(), 1u);
  EXPECT_EQ(ledger.problems.begin()->second.saidDay, 20261215);
  EXPECT_TRUE(view.pendingProblems.empty());
}

}  // namespace
}  // namespace orbiloge

/*
 * Tests hearShopStatus and shopWordOf through a fixture whose ledger view points at an in-memory
 * ledger and is writable by default. hear clears the captured output, runs one hearing and returns
 * what was printed, so each call's output is compared on its own. stored places present rows in
 * the view's groups. The cases cover repeated, changed and reverted statuses, orders never stored,
 * a missing ledger or number, and a view that is not writable.
 */
#include "import/shop_status.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_fakes.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

OrderRecord orderOf(uint32_t number, const std::string& paymentStatus,
                    const std::string& status = "") {
  OrderRecord order;
  order.number = number;
  // Setting wholeNumber from the number lets every order built here pass the guard; one test
  // clears it to check that guard.
  order.wholeNumber = number;
  order.paymentStatus = paymentStatus;
  order.status = status;
  return order;
}

class ShopStatusTest : public ::testing::Test {
 protected:
  ShopStatusTest() {
    view.ledger = &ledger;
    view.writable = true;
  }
  // Holds a present row of `order` for the performance of 12 October 2025.
  void stored(uint32_t order, uint32_t group, int32_t show) {
    // The stored performance text appears as "12/10/2025 à 20h30" in the warnings, so in its
    // stored form the month comes before the day.
    view.groups[{order, group}] = {order, group, "#10/12/2025 20:30:00#", show, "k", 2,
                                   0,     0,     LedgerState::kPresent};
  }
  // What hearing `order` prints.
  std::string hear(const OrderRecord& order) {
    env.fake.out.clear();
    hearShopStatus(&view, order, ImportReport{false});
    return env.fake.out;
  }

  ScopedFakeEnv env;
  MemoryLedger ledger;
  LedgerView view;
};

TEST_F(ShopStatusTest, TheShopsWordOnAStoredOrderIsSaidOncePerRowUntilItChanges) {
  stored(7001, 0, 17);
  stored(7001, 1, 18);
  const std::string refunded =
      "<14>WARNING: commande Wix [7001] remboursée dans la boutique : sa réservation du "
      "12/10/2025 à 20h30 (spectacle %d) reste dans reserve, à vérifier dans la billetterie\n<15>";
  EXPECT_EQ(hear(orderOf(7001, "FULLY_REFUNDED")),
            format(refunded.c_str(), 17) + format(refunded.c_str(), 18));
  // The same status again prints nothing, because the recorded note matches.
  EXPECT_EQ(hear(orderOf(7001, "FULLY_REFUNDED")), "");
  // Cancelled wins over the payment status, and is news.
  EXPECT_NE(hear(orderOf(7001, "FULLY_REFUNDED", "CANCELED")).find("annulée dans la boutique"),
            std::string::npos);
  // Paid again, then refunded again: said again.
  EXPECT_EQ(hear(orderOf(7001, "PAID")), "");
  EXPECT_EQ(hear(orderOf(7001, "FULLY_REFUNDED")),
            format(refunded.c_str(), 17) + format(refunded.c_str(), 18));
  // Four notes: the refund, the cancellation, the PAID reset and the second refund.
  ASSERT_EQ(view.pendingNotes.size(), 4u);
  // What waits for staff, one line per row, listed while the performance is
  // to come.
  const std::string line =
      "commande Wix [7001] remboursée dans la boutique : sa réservation du 12/10/2025 à 20h30 "
      "(spectacle %d) reste dans reserve, à vérifier dans la billetterie";
  // The last note joins both rows' staff lines with a newline, without the markers or the WARNING
  // prefix, and takes the performance of the first stored group.
  EXPECT_EQ(view.pendingNotes.back(),
            (LedgerNote{7001, "statut", "FULLY_REFUNDED",
                        format(line.c_str(), 17) + "\n" + format(line.c_str(), 18),
                        "#10/12/2025 20:30:00#", env.fake.now}));
  // Paid again: nothing waits any more.
  EXPECT_EQ(view.pendingNotes[2], (LedgerNote{7001, "statut", "PAID", "", "", env.fake.now}));
}

TEST_F(ShopStatusTest, EachWordOfTheShop) {
  const struct {
    const char* paymentStatus;
    const char* status;
    const char* word;
  } cases[] = {
      {"FULLY_REFUNDED", "", "remboursée"},
      {"PARTIALLY_REFUNDED", "APPROVED", "partiellement remboursée"},
      {"PAID", "CANCELED", "annulée"},
      {"PARTIALLY_PAID", "", "partiellement payée"},
      {"NOT_PAID", "", "non payée"},
      {"PENDING", "", "en attente de paiement"},
      {"paid", "", "au statut [paid]"},
      {"AUTHORIZED", "", "au statut [AUTHORIZED]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shopWordOf(c.paymentStatus, c.status), c.word) << c.paymentStatus;
  }
}

// An order never stored: only what staff may have to enter by hand is said,
// once; a plain unpaid order stays silent.
TEST_F(ShopStatusTest, AnOrderNeverStoredIsSaidOnlyWhenStaffMayHaveToEnterIt) {
  const std::string toEnter =
      "<14>WARNING: commande Wix [%u] %s dans la boutique : non importée, à saisir dans la "
      "billetterie si elle est due\n<15>";
  const struct {
    OrderRecord order;
    std::string said;
  } cases[] = {
      {orderOf(801, "PARTIALLY_REFUNDED"),
       format(toEnter.c_str(), 801, "partiellement remboursée")},
      {orderOf(802, "PARTIALLY_PAID"), format(toEnter.c_str(), 802, "partiellement payée")},
      {orderOf(803, "paid"), format(toEnter.c_str(), 803, "au statut [paid]")},
      {orderOf(804, " PAID"), format(toEnter.c_str(), 804, "au statut [ PAID]")},
      {orderOf(805, "PAID", "CANCELED"),
       "<14>WARNING: commande Wix [805] annulée dans la boutique : non importée, rien à "
       "saisir\n<15>"},
      {orderOf(806, "NOT_PAID"), ""},
      {orderOf(807, "PENDING"), ""},
      {orderOf(808, "NOT_PAID", "CANCELED"), ""},
      {orderOf(809, "PAID"), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hear(c.order), c.said) << c.order.number;
    // Hearing the same order twice proves that each message is said once; silent cases also stay
    // silent when repeated.
    EXPECT_EQ(hear(c.order), "") << c.order.number;
  }
}

TEST_F(ShopStatusTest, WithoutALedgerOrANumberNothingIsSaid) {
  stored(7001, 0, 17);
  OrderRecord unnumbered = orderOf(7001, "FULLY_REFUNDED");
  unnumbered.wholeNumber = std::nullopt;
  EXPECT_EQ(hear(unnumbered), "");
  view.ledger = nullptr;
  // With no ledger, even a refund on a stored order and a partly paid order are silent.
  EXPECT_EQ(hear(orderOf(7001, "FULLY_REFUNDED")), "");
  EXPECT_EQ(hear(orderOf(801, "PARTIALLY_PAID")), "");
}

// A dry run says, and keeps nothing: it says it again next time.
TEST_F(ShopStatusTest, ADryRunKeepsNothing) {
  view.writable = false;
  stored(7001, 0, 17);
  EXPECT_NE(hear(orderOf(7001, "FULLY_REFUNDED")), "");
  // A view that is not writable still prints, but leaves pendingNotes empty.
  EXPECT_TRUE(view.pendingNotes.empty());
}

}  // namespace
}  // namespace orbiloge

/*
 * Decides what to tell staff when the shop's payment or cancellation status for an order changes,
 * and records in the ledger view what was last said so that each status is reported once.
 * hearShopStatus compares the current status note with the stored one. It lists a warning for each
 * present group when a stored order stops being paid, warns about some orders never stored, and
 * records the new note. shopWordOf supplies the French phrase for the status.
 */
#include "import/shop_status.h"

#include <utility>
#include <vector>

#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kStatusTopic[] = "statut";
constexpr char kCancelled[] = "CANCELED";

// The word the ledger keeps of what the shop said last: the cancellation,
// which wins, or the payment status as sent.
std::string statusNote(const OrderRecord& order) {
  // Cancellation replaces the payment status, so PAID followed by CANCELED is a change and is
  // heard again.
  return cancelledInShop(order) ? kCancelled : order.paymentStatus;
}

// "paid" in another case or with blanks around it: the shop's own "PAID"
// misspelt, which is never imported as paid.
bool paidMisspelt(const std::string& paymentStatus) {
  const std::string_view word = withoutValueBlanks(paymentStatus);
  // The exact "PAID" is excluded, so only variants such as "paid" or " PAID" count.
  return paymentStatus != "PAID" && equalIgnoringAsciiCase(word, "PAID");
}

}  // namespace

std::string shopWordOf(const std::string& paymentStatus, const std::string& status) {
  if (status == kCancelled) return "annulée";
  const struct {
    const char* status;
    const char* word;
  } words[] = {
      {"FULLY_REFUNDED", "remboursée"},          {"PARTIALLY_REFUNDED", "partiellement remboursée"},
      {"PARTIALLY_PAID", "partiellement payée"}, {"NOT_PAID", "non payée"},
      {"PENDING", "en attente de paiement"},
  };
  for (const auto& w : words) {
    if (paymentStatus == w.status) return w.word;
  }
  // Unknown statuses are cut to 40 characters and passed through printableText before being
  // quoted.
  return "au statut [" + printableText(firstCharacters(paymentStatus, 40)) + "]";
}

bool cancelledInShop(const OrderRecord& order) { return order.status == kCancelled; }

void hearShopStatus(LedgerView* view, const OrderRecord& order, const ImportReport& report) {
  if (view == nullptr || view->ledger == nullptr || !order.wholeNumber) return;
  const std::string note = statusNote(order);
  const std::string* said = noteOf(*view, order.number, kStatusTopic);
  // Same note as last recorded: already said, nothing to do.
  if (said != nullptr && *said == note) return;
  const bool paid = note == "PAID";
  const std::vector<LedgerGroup> stored = presentGroupsOf(*view, order.number);
  const std::string word = shopWordOf(order.paymentStatus, order.status);
  if (paid) {
    // Paid again after another word: a later refund is said again.
    if (said != nullptr) recordNote(*view, {order.number, kStatusTopic, note});
    return;
  }
  LedgerNote saidNow{order.number, kStatusTopic, note};
  if (!stored.empty()) {
    for (const LedgerGroup& group : stored) {
      const std::string line = format(
          "WARNING: commande Wix [%u] %s dans la boutique : sa réservation du %s (spectacle %d) "
          "reste dans reserve, à vérifier dans la billetterie\n",
          order.number, word.c_str(), performanceText(group.performance).c_str(), group.showId);
      report.warning(line);
      saidNow.staffLine += (saidNow.staffLine.empty() ? "" : "\n") + staffLineOf(line);
    }
    // Listed while the reservation's performance is to come.
    saidNow.performance = stored.front().performance;
  } else if (cancelledInShop(order)) {
    // A cancelled order that was never paid and never stored needs no action and is not recorded.
    if (order.paymentStatus != "PAID") return;
    report.warning(format(
        "WARNING: commande Wix [%u] annulée dans la boutique : non importée, rien à saisir\n",
        order.number));
  } else if (order.paymentStatus == "PARTIALLY_REFUNDED" ||
             order.paymentStatus == "PARTIALLY_PAID" || paidMisspelt(order.paymentStatus)) {
    const std::string line = format(
        "WARNING: commande Wix [%u] %s dans la boutique : non importée, à saisir dans la "
        "billetterie si elle est due\n",
        order.number, word.c_str());
    report.warning(line);
    saidNow.staffLine = staffLineOf(line);
  } else {
    // Other statuses on orders never stored, such as NOT_PAID or PENDING, are neither said nor
    // recorded, so they stay silent when repeated.
    return;
  }
  recordNote(*view, std::move(saidNow));
}

}  // namespace orbiloge

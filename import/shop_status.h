// What the shop says later of an order's payment or of its cancellation,
// heard once: staff must see that a refund or a cancellation leaves its
// reservation in reserve, and that an order paid in part was not imported.
// Nothing in reserve is ever deleted or changed for it.
#pragma once

#include <string>

#include "feed/order_document.h"
#include "import/import_report.h"
#include "import/ledger_view.h"

namespace orbiloge {

// How the lines name the shop's word on an order: "annulée" when `status` is
// "CANCELED" (which wins over the payment status), else by the payment
// status: "remboursée" (FULLY_REFUNDED), "partiellement remboursée"
// (PARTIALLY_REFUNDED), "partiellement payée" (PARTIALLY_PAID), "non payée"
// (NOT_PAID), "en attente de paiement" (PENDING), anything else "au statut
// [<payment status>]".
std::string shopWordOf(const std::string& paymentStatus, const std::string& status);

// Whether the shop sends the order cancelled (absent means not).
bool cancelledInShop(const OrderRecord& order);

// Says, in yellow and once for the ledger's life (LedgerView::notes, topic
// "statut"; said again when the shop's word changes again), what the shop's
// word on `order` asks of staff, for an order whose number is whole:
//   - an order whose rows the ledger holds as present, no longer "PAID" or
//     sent cancelled: one line per such row, "WARNING: commande Wix [<n>]
//     <word> dans la boutique : sa réservation du <JJ/MM/AAAA à HHhMM>
//     (spectacle <id>) reste dans reserve, à vérifier dans la billetterie";
//   - an order never stored, first seen PARTIALLY_REFUNDED or
//     PARTIALLY_PAID, or "paid" in another case or with blanks around it:
//     "WARNING: commande Wix [<n>] <word> dans la boutique : non importée, à
//     saisir dans la billetterie si elle est due"; a paid one sent
//     cancelled: "WARNING: commande Wix [<n>] annulée dans la boutique : non
//     importée, rien à saisir". Other unpaid orders stay silent.
// Without a ledger nothing is said: there would be no telling once.
void hearShopStatus(LedgerView* view, const OrderRecord& order, const ImportReport& report);

}  // namespace orbiloge

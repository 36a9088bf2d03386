// An order the ledger holds, read through the ledger: which performance each
// of its stored groups books, whatever the place of that performance among
// the order's groups now. An order edited in the shop after its import
// (a performance added before the others, one moved or removed, seats
// changed) would otherwise have its groups renumbered, and an earlier row
// taken for another performance's.
#pragma once

#include <cstdint>
#include <vector>

#include "import/grouping.h"
#include "import/import_report.h"
#include "import/ledger_view.h"
#include "import/stored_rows.h"

namespace orbiloge {

// Whether the view holds any group of `orderNumber`, in any state.
bool ledgerHoldsOrder(const LedgerView& view, uint32_t orderNumber);

// The group numbers `groups` (the order's groups, by place) are imported
// under, for an order the ledger holds: a performance the ledger holds for
// the order keeps the number of its stored group; another (added in the
// shop, or the new performance of a moved order) takes a number that no row
// of the order (`rows`) and no stored group uses yet, the lowest first, so
// that no earlier row is taken for it.
std::vector<uint32_t> ledgerGroupNumbers(LedgerView& view, uint32_t orderNumber,
                                         const std::vector<PerformanceGroup>& groups,
                                         const std::vector<StoredRow>& rows);

// Whether group number `groupIndex`, matched to `showId`, has its row among
// the order's `rows`: a row under that number; or, by the rule for rows of
// versions that numbered groups otherwise, a row under a lower number that
// books the same show and that the ledger does not hold.
bool heldOrderHasRow(const LedgerView& view, uint32_t orderNumber,
                     const std::vector<StoredRow>& rows, uint32_t groupIndex, int32_t showId);

// Says once, in yellow, each change the shop made to an order the ledger
// holds since its rows were stored: a stored performance the order no
// longer names ("séance du <JJ/MM/AAAA à HHhMM> retirée"), and one whose
// seats changed ("<n> place(s) au lieu de <stored> pour la séance du ..."),
// each "WARNING: commande Wix [<n>] modifiée dans la boutique : <change> ;
// reserve n'est pas modifiée, à vérifier dans la billetterie". Kept in the
// ledger's notes; said again only when the change changes.
void sayOrderEdits(LedgerView& view, uint32_t orderNumber,
                   const std::vector<PerformanceGroup>& groups,
                   const std::vector<uint32_t>& numbers, const ImportReport& report);

// The seats of a group as the order gives them: the sum of its quantities.
int32_t seatsOf(const PerformanceGroup& group);

}  // namespace orbiloge

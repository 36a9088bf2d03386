// An order's problem that keeps it out of the database (no show, an unknown
// package, an unreadable label...) is printed once a day, not at every pass:
// a new problem must not be buried under the same red lines, 288 a day. The
// ledger keeps each problem, when it was first and last seen and on how
// many passes, for the status report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/ledger_view.h"

namespace orbiloge {

// Records the red line `line` of `orderNumber` and says whether to print it:
// always in verbose mode, without a ledger, and when the ledger cannot be
// written (a dry run); otherwise unless the same line of the same order was
// printed already on the view's local day (LedgerView::today), in which case
// it joins the pass's repeats.
bool sayProblem(LedgerView& view, uint32_t orderNumber, std::string_view line, bool verbose);

// The yellow line that stands for the pass's repeats, naming the status
// command of `database` (LedgerView::reimportName): "WARNING: %d
// problème(s) déjà signalé(s) aujourd'hui restent à corriger : orbiloge
// --status <database>"; empty when the pass has none.
std::string repeatsLine(const LedgerView& view);

// The local day of the unix time `seconds` as AAAAMMJJ; 0 when the
// calendar cannot tell.
int32_t localDayOf(int64_t seconds);

}  // namespace orbiloge

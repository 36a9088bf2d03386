// What the ledger's journal leaves staff to do, read the same way by the
// daily summary and the status report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ledger.h"

namespace orbiloge {

// An order-wide staff line (one about no performance: an order not
// imported, refunded before it was stored) is listed this long after it was
// said; one about a performance, until that performance is past.
constexpr int64_t kStaffLineSeconds = 30 * 86400;

struct StaffWaiting {
  // Rows staff removed from reserve and not asked to be written again, for
  // a performance to come, of an order the shop has said nothing else of.
  std::vector<LedgerGroup> removed;
  // The staff lines still current (LedgerStaffItem).
  std::vector<LedgerStaffItem> items;
  // The problems seen since the last pass that read every window (or, when
  // none did, every problem kept).
  std::vector<LedgerProblem> problems;

  bool empty() const { return removed.empty() && items.empty() && problems.empty(); }
  // The orders named by `removed` and `items`, each once.
  int orders() const;
};

// Reads what waits at `now` (unix seconds) from `journal` and the groups of
// `ledger`. Throws LedgerError when the ledger cannot be read.
StaffWaiting staffWaiting(Ledger& ledger, const LedgerJournal& journal, int64_t now);

// Whether the performance "#MM/DD/YYYY hh:mm:00#" is still to come at `now`
// (local time); a key of another form counts as to come.
bool performanceToCome(const std::string& key, int64_t now);

// Local times as staff read them: "JJ/MM/AAAA à HHhMM", and a day
// AAAAMMJJ as "JJ/MM/AAAA".
std::string localTimeText(int64_t seconds);
std::string dayText(int32_t day);

// The start of the local day of `now` (unix seconds); `now` itself when the
// calendar cannot tell.
int64_t localMidnight(int64_t now);

// The local day (AAAAMMJJ) `days` before the one of `now`, whatever the
// length of the days between.
int32_t dayBefore(int64_t now, int days = 1);

}  // namespace orbiloge

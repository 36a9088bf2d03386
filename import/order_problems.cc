/*
 * Decides which order problem lines get printed and keeps their counts in a LedgerView that lives
 * across passes. sayProblem files each line under its order number and text, which is the key.
 * repeatsLine sums up the lines held back in the current pass. localDayOf gives days in the
 * AAAAMMJJ form that LedgerView::today is compared in.
 */
#include "import/order_problems.h"

#include <ctime>

#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {

bool sayProblem(LedgerView& view, uint32_t orderNumber, std::string_view line, bool verbose) {
  // Nothing is recorded here, so every line is said and no repeats or pending problems build up.
  if (view.ledger == nullptr || !view.writable) return true;
  std::string text(line);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const int64_t now = env().unixSeconds();
  const std::pair<uint32_t, std::string> id{orderNumber, text};
  auto known = view.problems.find(id);
  bool say = true;
  if (known == view.problems.end()) {
    known = view.problems.emplace(id, LedgerProblem{orderNumber, text, now, now, 1, 0}).first;
  } else {
    LedgerProblem& problem = known->second;
    // Seen in an earlier pass, or by an earlier program: one more pass.
    if (problem.lastSeen < view.passStarted) ++problem.passes;
    problem.lastSeen = now;
    // A new entry skips this test and is always said, since it has never been said before.
    say = verbose || problem.saidDay != view.today;
  }
  if (say) {
    known->second.saidDay = view.today;
  } else {
    view.repeats.insert(id);
  }
  // Every call queues the entry's current state for the ledger write, including the calls whose
  // line is held back.
  view.pendingProblems.push_back(known->second);
  return say;
}

std::string repeatsLine(const LedgerView& view) {
  if (view.repeats.empty()) return {};
  const std::string command = "orbiloge --status " + view.reimportName;
  return format("WARNING: %d problème(s) déjà signalé(s) aujourd'hui restent à corriger : %s\n",
                static_cast<int>(view.repeats.size()), command.c_str());
}

int32_t localDayOf(int64_t seconds) {
  std::tm local{};
  if (!env().localCalendar(seconds, &local)) return 0;
  // For example, 15 December 2026 has tm_year 126 and tm_mon 11, which gives 2026*10000 + 12*100 +
  // 15 = 20261215.
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

}  // namespace orbiloge

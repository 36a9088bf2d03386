#include "driver/staff_waiting.h"

#include <ctime>
#include <set>

#include "import/ledger_view.h"
#include "import/order_problems.h"
#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kStatusTopic[] = "statut";

// The local time as a number that sorts as time does: AAAAMMJJHHMM.
int64_t localMinuteOf(int64_t seconds) {
  std::tm local{};
  if (!env().localCalendar(seconds, &local)) return 0;
  return int64_t{localDayOf(seconds)} * 10000 + local.tm_hour * 100 + local.tm_min;
}

// The start of the last pass that read every window: problems seen since
// are still there. Without one, every problem kept counts.
int64_t lastFullPass(const LedgerJournal& journal) {
  int64_t started = 0;
  for (const LedgerPass& pass : journal.passes) {
    if (pass.shopFailure.empty() && pass.databaseFailure.empty()) started = pass.started;
  }
  return started;
}

bool hasPresentGroup(const std::vector<LedgerGroup>& groups) {
  for (const LedgerGroup& group : groups) {
    if (group.state == LedgerState::kPresent) return true;
  }
  return false;
}

}  // namespace

int StaffWaiting::orders() const {
  std::set<uint32_t> orders;
  for (const LedgerGroup& group : removed) orders.insert(group.orderNumber);
  for (const LedgerStaffItem& item : items) orders.insert(item.orderNumber);
  return static_cast<int>(orders.size());
}

bool performanceToCome(const std::string& key, int64_t now) {
  const std::optional<int64_t> at = performanceMinute(key);
  return !at || *at >= localMinuteOf(now);
}

std::string localTimeText(int64_t seconds) {
  std::tm local{};
  if (!env().localCalendar(seconds, &local)) return "?";
  return format("%02d/%02d/%04d à %02dh%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                local.tm_hour, local.tm_min);
}

std::string dayText(int32_t day) {
  return format("%02d/%02d/%04d", day % 100, day / 100 % 100, day / 10000);
}

int64_t localMidnight(int64_t now) {
  std::tm local{};
  if (!env().localCalendar(now, &local)) return now;
  return now - local.tm_hour * 3600 - local.tm_min * 60 - local.tm_sec;
}

int32_t dayBefore(int64_t now, int days) {
  // Noon of that day, give or take a change of clock.
  return localDayOf(localMidnight(now) - int64_t{days} * 86400 + 12 * 3600);
}

StaffWaiting staffWaiting(Ledger& ledger, const LedgerJournal& journal, int64_t now) {
  StaffWaiting waiting;
  std::set<uint32_t> withStatus;
  for (const LedgerStaffItem& item : journal.staffItems) {
    if (item.topic == kStatusTopic) withStatus.insert(item.orderNumber);
  }
  std::set<uint32_t> removedOrders;
  for (const LedgerEntry& entry : ledger.entries()) {
    if (entry.state == LedgerState::kRemoved && withStatus.count(entry.orderNumber) == 0) {
      removedOrders.insert(entry.orderNumber);
    }
  }
  for (uint32_t order : removedOrders) {
    for (const LedgerGroup& group : ledger.groupsOf(order)) {
      if (group.state == LedgerState::kRemoved && performanceToCome(group.performance, now)) {
        waiting.removed.push_back(group);
      }
    }
  }
  for (const LedgerStaffItem& item : journal.staffItems) {
    const bool current = item.performance.empty() ? item.saidAt >= now - kStaffLineSeconds
                                                  : performanceToCome(item.performance, now);
    if (!current) continue;
    // A refund or a cancellation said of a stored order waits while its
    // reservation stays in reserve.
    if (item.topic == kStatusTopic && !item.performance.empty() &&
        !hasPresentGroup(ledger.groupsOf(item.orderNumber))) {
      continue;
    }
    waiting.items.push_back(item);
  }
  const int64_t since = lastFullPass(journal);
  for (const LedgerProblem& problem : journal.problems) {
    if (problem.lastSeen >= since) waiting.problems.push_back(problem);
  }
  return waiting;
}

}  // namespace orbiloge

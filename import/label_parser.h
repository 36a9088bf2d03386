// Turns a performance label such as "Le 12 Octobre à 20H30" into the
// PerformanceKey that names the performance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ole_date.h"

namespace orbiloge {

// "#MM/DD/YYYY hh:mm:00#": the grouping key and the show query's date literal.
using PerformanceKey = std::string;

// The key of the performance at the given date and time, to the minute.
PerformanceKey performanceKey(int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute);

enum class LabelStatus { Accepted, Past, Unreadable };

struct LabelOutcome {
  LabelStatus status = LabelStatus::Unreadable;
  // Set when Accepted or Past: a past performance still holds its place
  // among the order's groups.
  PerformanceKey key;
};

// Parses `label`, taking the year from the order's creation stamp and
// refusing performances earlier than `now` to the minute (none when `now` is
// not valid). Prints nothing.
LabelOutcome parsePerformanceLabel(std::string_view label, std::string_view dateCreated,
                                   const OleDate& now);

// The line that reports the verdict `status` on `label` of order
// `orderNumber`: the "invalide" error of an unreadable label, the "révolue"
// warning of a past one (shown in verbose mode only); empty for an accepted
// one.
std::string labelVerdictLine(LabelStatus status, std::string_view label, uint32_t orderNumber);

}  // namespace orbiloge

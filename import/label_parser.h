// Turns a performance label such as "Le 12 Octobre à 20H30" into the
// PerformanceKey that names the performance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// refusing performances earlier than localNow() to the minute. Prints the
// red "invalide" error for an unreadable label, and when `verbose` the yellow
// "révolue" warning for a past one.
LabelOutcome parsePerformanceLabel(std::string_view label, std::string_view dateCreated,
                                   uint32_t orderNumber, bool verbose);

}  // namespace orbiloge

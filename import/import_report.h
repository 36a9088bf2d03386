// How the import tells the box office what it reads and finds.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace orbiloge {

// The one place that prints the import's lines on the console, each in the
// colour of its kind, and leaves out those shown only in verbose mode. The
// import's parts describe what they find; they print through this alone.
struct ImportReport {
  // Print the trace lines and the warnings shown only in verbose mode.
  bool verbose = false;
  // Told of each order's problem (orderError) and says whether to print it;
  // when empty, every one is printed.
  std::function<bool(uint32_t orderNumber, std::string_view text)> sayProblem{};

  // A plain line: the run's summary.
  void line(std::string_view text) const;
  // A plain trace line of verbose mode: an order, line item or option read.
  void trace(std::string_view text) const;
  // A red line: something left out or not understood.
  void error(std::string_view text) const;
  // A red line of an order's problem that keeps it, or one of its
  // performances, out of the database until someone mends it: tried again,
  // and found again, at every pass.
  void orderError(uint32_t orderNumber, std::string_view text) const;
  // A yellow line: something stored or read that needs a look.
  void warning(std::string_view text) const;
  // A yellow line of verbose mode only.
  void verboseWarning(std::string_view text) const;
  // A green line: a row stored, or shown by a dry run.
  void created(std::string_view text) const;
  // A red on blue line: the failure that ends a run.
  void systemError(std::string_view text) const;
};

}  // namespace orbiloge

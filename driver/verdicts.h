// The lines of the setup check's verdicts, and their count.
#pragma once

#include <string>

#include "platform/console.h"

namespace orbiloge {

// Prints each verdict on a line of its own: "INFO: ..." in green for what
// holds, "ERROR: ..." in red for what does not, counted as a point to fix,
// and "WARNING: ..." in yellow for what is worth knowing and is not to be
// fixed.
struct Verdicts {
  int failures = 0;
  void holds(const std::string& text) { writeColoured(kAttrCreated, "INFO: " + text + "\n"); }
  void fails(const std::string& text) {
    ++failures;
    writeColoured(kAttrError, "ERROR: " + text + "\n");
  }
  void warns(const std::string& text) { writeColoured(kAttrWarning, "WARNING: " + text + "\n"); }
};

}  // namespace orbiloge

/*
 * Prints the import's console lines. Plain lines go through writeText, and the other kinds through
 * writeColoured with their own attribute. Trace lines and verbose warnings print only when verbose
 * is set, and order errors only when sayProblem allows them.
 */
#include "import/import_report.h"

#include "platform/console.h"
#include "platform/env.h"

namespace orbiloge {

void ImportReport::line(std::string_view text) const { writeText(text); }

void ImportReport::trace(std::string_view text) const {
  if (verbose) writeText(text);
}

void ImportReport::error(std::string_view text) const { writeColoured(kAttrError, text); }

void ImportReport::orderError(uint32_t orderNumber, std::string_view text) const {
  // The || keeps an empty sayProblem from ever being called. A set one is called once for each
  // order error, and its answer alone decides whether the line prints.
  if (!sayProblem || sayProblem(orderNumber, text)) writeColoured(kAttrError, text);
}

void ImportReport::warning(std::string_view text) const { writeColoured(kAttrWarning, text); }

void ImportReport::verboseWarning(std::string_view text) const {
  if (verbose) writeColoured(kAttrWarning, text);
}

void ImportReport::created(std::string_view text) const { writeColoured(kAttrCreated, text); }

void ImportReport::systemError(std::string_view text) const {
  writeColoured(kAttrSystemError, text);
}

}  // namespace orbiloge

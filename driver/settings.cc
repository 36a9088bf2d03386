#include "driver/settings.h"

#include <charconv>
#include <limits>

#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& value) {
  size_t start = 0, end = value.size();
  while (start < end && isBlank(value[start])) ++start;
  while (end > start && isBlank(value[end - 1])) --end;
  return value.substr(start, end - start);
}

std::string text(const char* name) { return env().setting(name).value_or(""); }

// Only plain digits count; a value past `limit` counts as none.
std::optional<int64_t> plainWholeNumber(const std::string& value, int64_t limit) {
  if (value.empty()) return std::nullopt;
  int64_t number = 0;
  const char* first = value.data();
  const char* last = first + value.size();
  if (*first == '+' || *first == '-') return std::nullopt;
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last || number > limit) return std::nullopt;
  return number;
}

}  // namespace

Settings readSettings() {
  Settings settings;
  settings.shopHost = text("ORBILOGE_SHOP_HOST");
  if (const std::optional<std::string> timeout = env().setting("ORBILOGE_HTTP_TIMEOUT")) {
    const int32_t seconds = leadingInt(*timeout);
    if (seconds > 0) settings.httpTimeoutSeconds = seconds;
  }
  settings.dbPassword = text("ORBILOGE_DB_PASSWORD");
  settings.odbcDriver = trimmed(text("ORBILOGE_ODBC_DRIVER"));
  settings.logFile = text("ORBILOGE_LOG_FILE");
  const std::optional<int64_t> busy =
      plainWholeNumber(text("ORBILOGE_DB_BUSY_TIMEOUT_MS"), std::numeric_limits<int32_t>::max());
  if (busy) settings.busyTimeoutMs = static_cast<int32_t>(*busy);
  const std::optional<int64_t> passes =
      plainWholeNumber(text("ORBILOGE_PASSES"), std::numeric_limits<int64_t>::max());
  if (passes && *passes > 0) settings.passes = passes;
  settings.dryRun = text("ORBILOGE_DRY_RUN") == "1";
  return settings;
}

}  // namespace orbiloge

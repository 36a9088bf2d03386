// The program's settings, read once at start-up and passed down as values:
// nothing below the driver reads a setting by its name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/box_office_db.h"

namespace orbiloge {

struct Settings {
  // ORBILOGE_SHOP_HOST as written; empty when it is missing.
  std::string shopHost;
  // ORBILOGE_HTTP_TIMEOUT read atoi-style; 60 when missing or not positive.
  long httpTimeoutSeconds = 60;
  // ORBILOGE_DB_PASSWORD; empty when missing.
  std::string dbPassword;
  // ORBILOGE_ODBC_DRIVER without the blanks around it; empty when missing.
  std::string odbcDriver;
  // ORBILOGE_LOG_FILE; empty when missing (no log file).
  std::string logFile;
  // ORBILOGE_DB_BUSY_TIMEOUT_MS: a plain whole number up to INT32_MAX;
  // anything else gives the default.
  int32_t busyTimeoutMs = kDefaultBusyTimeoutMs;
  // ORBILOGE_PASSES: a plain positive whole number; anything else, like no
  // setting, means the endless cycle.
  std::optional<int64_t> passes;
  // ORBILOGE_DRY_RUN exactly "1": a stray value must not leave staff
  // believing orders were stored when they were not, nor the reverse.
  bool dryRun = false;
};

// Reads every setting through env().setting (the environment, then the
// settings file beside the program).
Settings readSettings();

}  // namespace orbiloge

// The setup check, `orbiloge --check <database>`: what the people who install
// the program need to know before the first order comes in: the settings in
// use and where each comes from, for an Access file the driver, the program's
// bitness and the file's format, whether the database opens and has every
// column the queries name, whether the text columns of reserve hold what the
// import writes there, which tariff each package will take on the coming
// shows, whether the shop answers, and whether the database takes the row
// the import writes and gives it back unchanged (write_check.h). It reads
// only, but for that test row, written inside a transaction and rolled back:
// nothing it writes stays in the database.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "driver/settings.h"
#include "feed/orders_client.h"
#include "platform/box_office_db.h"

namespace orbiloge {

// Prints each check on its own line, "INFO: ..." in green when it holds,
// "ERROR: ..." in red when it does not and "WARNING: ..." in yellow for what
// only unusual orders meet, then a closing verdict line. Gives
// the exit status: 0 when every check holds, else 1. The database password is
// never printed. The list of settings and where each comes from is read
// through env(); every check uses `settings`. The database is opened by
// `open`, the shop asked through `get` (fetchWindow), as the cycle asks it.
// `logFileProblem`, why the log file of ORBILOGE_LOG_FILE could not be
// opened (empty when it was, or none is set), is a point to fix: the
// scheduled task has no console, and would run with no word kept.
int runSetupCheck(const std::string& databasePath, const Settings& settings, const DbOpener& open,
                  const ShopGet& get, const std::string& logFileProblem = {});

}  // namespace orbiloge

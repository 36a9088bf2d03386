// The factory of the database adapter: the engine chosen by the kind of the
// database argument.
#include "platform/box_office_db.h"

#include <limits>

#include "platform/access_driver.h"
#include "platform/connection_string.h"
#include "platform/db/db_engine.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

// Values of PWD= / Password= attributes a caller wrote into an ODBC
// connection string themselves: they are secrets as much as the setting.
void collectPasswordAttributes(std::string_view connection, std::vector<std::string>* secrets) {
  for (const auto& [key, value] : connectionAttributes(connection)) {
    if (isPasswordAttribute(key) && !value.empty()) {
      secrets->push_back(value);
    }
  }
}

}  // namespace

std::unique_ptr<BoxOfficeDb> openBoxOfficeDb(const DatabaseArgument& database,
                                             const DbOpenOptions& options) {
  std::vector<std::string> secrets;
  if (!options.password.empty()) secrets.push_back(options.password);
  switch (database.kind) {
    case DatabaseKind::kAccessFile: {
      const std::string& driver =
          database.accessDriver.empty() ? std::string(kAceDriver) : database.accessDriver;
      return db::openOdbc(
          db::accessConnectionString(driver, database.file, options.password, options.readOnly),
          options.readOnly, std::move(secrets), "ODBC Access " + database.file);
    }
    case DatabaseKind::kOdbcString: {
      std::string connection = database.connection;
      collectPasswordAttributes(connection, &secrets);
      if (!options.password.empty()) {
        if (!connection.empty() && connection.back() != ';') connection += ';';
        connection += "PWD=" + db::connectionValue(options.password);
      }
      return db::openOdbc(connection, options.readOnly, std::move(secrets), "ODBC connection");
    }
    case DatabaseKind::kSqliteFile:
      break;
  }
  return db::openSqlite(database.file, options);
}

}  // namespace orbiloge

#include "platform/box_office_db.h"

#include <limits>

#include "platform/access_driver.h"
#include "platform/db_engine.h"
#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {

bool isNull(const FieldValue& value) { return std::holds_alternative<std::monostate>(value); }

namespace {

// Values of PWD= / Password= attributes a caller wrote into an ODBC
// connection string themselves: they are secrets as much as the setting.
void collectPasswordAttributes(std::string_view connection, std::vector<std::string>* secrets) {
  for (const auto& [key, value] : connectionAttributes(connection)) {
    if ((equalIgnoringAsciiCase(key, "pwd") || equalIgnoringAsciiCase(key, "password")) &&
        !value.empty()) {
      secrets->push_back(value);
    }
  }
}

}  // namespace

bool isOdbcPath(std::string_view path) { return startsWithIgnoringAsciiCase(path, kOdbcPrefix); }

std::string printableDatabase(const std::string& path) {
  return isOdbcPath(path) ? "connexion ODBC" : path;
}

std::unique_ptr<BoxOfficeDb> openBoxOfficeDb(const std::string& path,
                                             const DbOpenOptions& options) {
  std::vector<std::string> secrets;
  if (!options.password.empty()) secrets.push_back(options.password);
  if (isAccessPath(path)) {
    return db::openOdbc(
        db::accessConnectionString(accessDriverInUse(), path, options.password, options.readOnly),
        options.readOnly, std::move(secrets), "ODBC Access " + path);
  }
  if (isOdbcPath(path)) {
    std::string connection = path.substr(kOdbcPrefix.size());
    collectPasswordAttributes(connection, &secrets);
    if (!options.password.empty()) {
      if (!connection.empty() && connection.back() != ';') connection += ';';
      connection += "PWD=" + db::connectionValue(options.password);
    }
    return db::openOdbc(connection, options.readOnly, std::move(secrets), "ODBC connection");
  }
  return db::openSqlite(path, options);
}

}  // namespace orbiloge

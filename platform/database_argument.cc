#include "platform/database_argument.h"

#include <utility>
#include <vector>

#include "platform/access_driver.h"
#include "platform/connection_string.h"
#include "platform/env.h"
#include "platform/http.h"
#include "platform/ledger.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

bool namesFile(const std::string& key) {
  return equalIgnoringAsciiCase(key, "dbq") || equalIgnoringAsciiCase(key, "database") ||
         equalIgnoringAsciiCase(key, "data source");
}

// Sets *file to the file an ODBC string names ("" for none); gives why the
// string is refused, or an empty text when it is not.
std::string odbcFile(const std::string& connection, std::string* file) {
  std::vector<std::pair<std::string, std::string>> named;
  for (auto& attribute : connectionAttributes(connection)) {
    if (namesFile(attribute.first)) named.push_back(std::move(attribute));
  }
  if (named.size() > 1) {
    std::string names;
    for (const auto& [key, value] : named) names += (names.empty() ? "" : ", ") + key;
    return format("la chaîne ODBC nomme plus d'un fichier (%s) : gardez-en un seul", names.c_str());
  }
  file->clear();
  if (!named.empty() && startsWithIgnoringAsciiCase(withoutSpaces(named[0].second), "file:"))
    return "la chaîne ODBC nomme la base par une URI (file:) : donnez le chemin du fichier";
  if (named.empty() || named[0].second.empty()) return {};
  // DBQ= is the Access driver's file, there or not. A database name on a
  // server reads the same as a file name: only a file that is there is taken
  // for one.
  if (equalIgnoringAsciiCase(named[0].first, "dbq") || env().isRegularFile(named[0].second)) {
    *file = named[0].second;
  }
  return {};
}

}  // namespace

bool namesDatabaseFile(const DatabaseArgument& database) {
  return database.kind != DatabaseKind::kOdbcString || !database.file.empty();
}

bool isOdbcPath(std::string_view text) { return startsWithIgnoringAsciiCase(text, kOdbcPrefix); }

std::string printableDatabase(const std::string& argument) {
  return isOdbcPath(argument) ? "connexion ODBC" : argument;
}

std::string argumentWithoutPasswords(std::string_view argument) {
  if (isOdbcPath(argument)) {
    return std::string(argument.substr(0, kOdbcPrefix.size())) +
           connectionWithoutPasswords(argument.substr(kOdbcPrefix.size()), kArgumentPasswordMask);
  }
  return urlWithoutPassword(connectionWithoutPasswords(argument, kArgumentPasswordMask),
                            kArgumentPasswordMask);
}

std::string lockFileOf(const std::string& databaseFile) { return databaseFile + ".orbiloge-lock"; }

std::optional<DatabaseArgument> parseDatabaseArgument(const std::string& argument,
                                                      std::string* problem) {
  DatabaseArgument database;
  database.argument = argument;
  database.printableName = printableDatabase(argument);
  if (isOdbcPath(argument)) {
    database.kind = DatabaseKind::kOdbcString;
    database.connection = argument.substr(kOdbcPrefix.size());
    const std::string refusal = odbcFile(database.connection, &database.file);
    if (!refusal.empty()) {
      if (problem != nullptr) *problem = refusal;
      return std::nullopt;
    }
  } else {
    database.kind = isAccessPath(argument) ? DatabaseKind::kAccessFile : DatabaseKind::kSqliteFile;
    database.file = argument;
  }
  if (!database.file.empty()) {
    const std::string full = env().fullPath(database.file);
    database.lockFile = lockFileOf(full);
    database.ledgerFile = ledgerPathOf(full);
  }
  return database;
}

std::string commandArgumentOf(const DatabaseArgument& database) {
  if (database.kind == DatabaseKind::kOdbcString) return "<chaîne ODBC>";
  return "\"" + database.argument + "\"";
}

}  // namespace orbiloge

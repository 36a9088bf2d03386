// The two database engines behind BoxOfficeDb, and the pieces of the adapter
// they share (each in its own header, included here). Internal to the
// adapter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/box_office_db.h"
#include "platform/connection_string.h"
#include "platform/db/engine_recordset.h"
#include "platform/jet_date_literal.h"
#include "platform/value_text.h"

namespace orbiloge::db {

// An SQLite file, opened read-write (read-only on request) and never created.
// `path` is a plain file name, never an SQLite URI.
std::unique_ptr<BoxOfficeDb> openSqlite(const std::string& path, const DbOpenOptions& options);

// `path` as SQLite must be given it to open that very file as a plain name:
// "./" before a name that begins with "file:".
std::string plainFileName(const std::string& path);

// An ODBC connection string, complete with its password, if any. `secrets`
// are texts that must never appear in a message (the password). `description`
// names what was opened, without the connection string.
std::unique_ptr<BoxOfficeDb> openOdbc(const std::string& connection, bool readOnly,
                                      std::vector<std::string> secrets, std::string description);

}  // namespace orbiloge::db

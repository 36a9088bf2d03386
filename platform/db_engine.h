// The two database engines behind BoxOfficeDb, and the pieces of the adapter
// they share (each in its own header, included here). Internal to the
// adapter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/box_office_db.h"
#include "platform/connection_string.h"
#include "platform/engine_recordset.h"
#include "platform/jet_date_literal.h"
#include "platform/value_text.h"

namespace orbiloge::db {

// An SQLite file, opened read-write (read-only on request) and never created.
std::unique_ptr<BoxOfficeDb> openSqlite(const std::string& path, const DbOpenOptions& options);

// An ODBC connection string, complete with its password, if any. `secrets`
// are texts that must never appear in a message (the password). `description`
// names what was opened, without the connection string.
std::unique_ptr<BoxOfficeDb> openOdbc(const std::string& connection, bool readOnly,
                                      std::vector<std::string> secrets, std::string description);

}  // namespace orbiloge::db

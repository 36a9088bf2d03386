// ODBC connection strings ("KEY=value;KEY={value}") as the adapter writes
// them. Reading one is connectionAttributes (box_office_db.h). Internal to
// the database adapter.
#pragma once

#include <string>

namespace orbiloge::db {

// The ODBC connection string the adapter uses for an Access file through
// `driver`.
std::string accessConnectionString(const std::string& driver, const std::string& path,
                                   const std::string& password, bool readOnly);

// A value of a connection string attribute, braced when it holds characters
// that would otherwise end or change the attribute.
std::string connectionValue(const std::string& value);
// `value` between braces, each "}" in it doubled: read back as it stands,
// whatever it holds.
std::string bracedValue(const std::string& value);

}  // namespace orbiloge::db

// ODBC connection strings ("KEY=value;KEY={value}"): read by the database
// argument and the adapter's factory, written by the adapter.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbiloge {

// The attributes of an ODBC connection string ("KEY=value;KEY={value}"), in
// their order: each key without its surrounding blanks, each value as the
// driver reads it (a braced value without its braces, "}}" in it read as
// "}"). A last part without "=" is no attribute.
std::vector<std::pair<std::string, std::string>> connectionAttributes(std::string_view connection);

// Whether an attribute of that key (compared without regard to case) holds a
// password: PWD= or Password=.
bool isPasswordAttribute(std::string_view key);

// `connection` as it may be shown: each password attribute's value, as
// written up to the end of its attribute (braces and all), replaced by
// `mask`; an attribute with nothing written after its "=" stays as it is.
// The attributes are read as connectionAttributes reads them.
std::string connectionWithoutPasswords(std::string_view connection, std::string_view mask);

namespace db {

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

}  // namespace db
}  // namespace orbiloge

// The Jet date literal ("#MM/DD/YYYY hh:mm:ss#") the show query is written
// with, as the Access engine reads it: checked in the show query's key by the
// schema, rewritten for the engines that have no such literal.
#pragma once

#include <string>
#include <vector>

namespace orbiloge::db {

// The Jet date literals of a query. When `parameters` is given, each literal
// becomes a "?" and its date text ("YYYY-MM-DD hh:mm:ss") is appended to
// *parameters, for engines that have no such literal; otherwise the query is
// only checked. Texts between quotes are left alone. Throws DbError for a
// '#' that does not begin a well-formed literal of digits, so that nothing
// but a date reaches the engine that way.
std::string rewriteDateLiterals(const std::string& query, std::vector<std::string>* parameters);

}  // namespace orbiloge::db

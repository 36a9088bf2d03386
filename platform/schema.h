// The box-office tables as the program uses them: column names and the fixed
// query texts. The program defines no table and changes no table's design.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbiloge::schema {

// The show query; "%s" takes a PerformanceKey, a Jet date literal
// "#MM/DD/YYYY hh:mm:00#".
extern const char* const kShowQuery;
// The reserve query: the whole table, and the dynaset new rows go through.
extern const char* const kReserveQuery;
// Only the keys of the reserve table and the shows they book, read once per
// import run by the presence check.
extern const char* const kReserveKeyQuery;

// Every show with its date, deleted flag and tariffs, for the setup check.
// The dates are filtered by the caller, not in the query, so that the query
// stays one fixed text.
extern const char* const kShowTariffsQuery;

// The show query for one key. Throws DbError unless the key is exactly one
// well-formed date literal of digits, so that no other text can reach the
// query.
std::string showQuery(const std::string& performanceKey);

// The column names of one of the fixed queries above: the list between
// "SELECT " and " FROM ", in order, without the spaces after the commas.
std::vector<std::string> queryColumns(std::string_view query);

// A query that names only `column` of `table`, to learn whether the table
// has it. Both names must come from the fixed query texts above, never from
// outside.
std::string columnQuery(std::string_view column, std::string_view table);

// "pname%u", "price%u", "numberprice%u" for tariff k = 1..14.
std::string tariffNameColumn(int k);
std::string tariffPriceColumn(int k);
std::string seatCountColumn(int k);

constexpr int kTariffCount = 14;

// The type of a column's values as they pass between the program and the
// engine. Every column the two queries name has one, so that a read gives the
// stated type whatever the engine stored.
enum class ColumnType { kInt32, kText, kDate, kCurrency, kYesNo };

// The type of `column` of `table` ("show" or "reserve"); false when the table
// has no such column. Names are compared as the engines do, ignoring ASCII
// case.
bool columnType(std::string_view table, std::string_view column, ColumnType* type);

}  // namespace orbiloge::schema

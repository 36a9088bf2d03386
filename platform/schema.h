// The box-office tables as the program uses them: column names and the fixed
// query texts. The program defines no table and changes no table's design.
#pragma once

#include <string>

namespace orbiloge::schema {

// The show query; "%s" takes a PerformanceKey, a Jet date literal
// "#MM/DD/YYYY hh:mm:00#".
extern const char* const kShowQuery;
// The reserve query: the whole table, and the dynaset new rows go through.
extern const char* const kReserveQuery;
// Only the keys of the reserve table, read once per import run by the
// presence check.
extern const char* const kReserveKeyQuery;

std::string showQuery(const std::string& performanceKey);

// "pname%u", "price%u", "numberprice%u" for tariff k = 1..14.
std::string tariffNameColumn(int k);
std::string tariffPriceColumn(int k);
std::string seatCountColumn(int k);

constexpr int kTariffCount = 14;

}  // namespace orbiloge::schema

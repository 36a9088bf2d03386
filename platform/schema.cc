// STUB: replaced by the real implementation.
#include "platform/schema.h"

namespace orbiloge {

namespace schema {
const char* const kShowQuery = "";
const char* const kReserveQuery = "";
const char* const kReserveKeyQuery = "";
std::string showQuery(const std::string&) { return {}; }
std::string tariffNameColumn(int) { return {}; }
std::string tariffPriceColumn(int) { return {}; }
std::string seatCountColumn(int) { return {}; }
}  // namespace schema

}  // namespace orbiloge

// STUB: replaced by the real implementation.
#include "driver/polling.h"

namespace orbiloge {

int32_t argumentToInt(const std::string&) { return 0; }
void runPass(const DriverOptions&) {}
int runProgram(int, char**) { return 0; }

}  // namespace orbiloge

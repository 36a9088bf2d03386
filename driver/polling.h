// The program's main function and its endless polling cycle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbiloge {

struct DriverOptions {
  std::string databasePath;
  int32_t daysBack = 0;
  // The third argument; converted to a wait at the end of every pass.
  std::string waitArgument;
  bool verbose = false;
};

// The C run-time's _wtoi: like atoi, but a number beyond the 32-bit range
// clamps to INT32_MAX or INT32_MIN.
int32_t argumentToInt(const std::string& text);

// One pass: "En cours...", the N + 1 windows fetched in order, "FAIT : attente".
// Does not sleep.
void runPass(const DriverOptions& options);

// The whole program from its UTF-8 arguments (argv[0] is the program name).
// Returns the exit status; runs until stopped unless ORBILOGE_PASSES is set.
int runProgram(int argc, char** argv);

}  // namespace orbiloge

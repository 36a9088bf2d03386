/*
 * Shared benchmark helpers: steady-clock timing, whole files read and written in binary mode,
 * giving up with exit status 2, and fixed-point text for results.
 */
#include "bench/common.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orbiloge::bench {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void fail(const std::string& message) {
  std::fprintf(stderr, "orbiloge_bench: %s\n", message.c_str());
  // std::exit does not unwind the stack, so no caller's local destructors run.
  std::exit(2);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Checked after writing, so a file that failed to open and a failed write both end here.
  if (!out) fail("cannot write " + path);
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace orbiloge::bench

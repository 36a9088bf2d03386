// What every part of the benchmark shares: giving up, whole files, timing and
// the fixed-point numbers its results are written in.
#pragma once

#include <chrono>
#include <string>

namespace orbiloge::bench {

using Clock = std::chrono::steady_clock;

// The window stamp every measured import runs with.
constexpr const char* kWindowStamp = "2025-01-01T08:45:42.804Z";

// Wall time since `start`, in seconds.
double secondsSince(Clock::time_point start);

// Prints "orbiloge_bench: <message>" on stderr and exits with status 2: the
// benchmark has no use for a run it cannot set up or measure.
[[noreturn]] void fail(const std::string& message);

// The whole file, byte for byte; fails when it cannot be read.
std::string readFile(const std::string& path);

// Replaces the file with `text`; fails when it cannot be written.
void writeFile(const std::string& path, const std::string& text);

// `value` with `decimals` digits after the point, as printf's "%.*f".
std::string fixed(double value, int decimals = 6);

}  // namespace orbiloge::bench

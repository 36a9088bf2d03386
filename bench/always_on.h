// The always-on case: the pass the program makes every few minutes, for
// years, in which nothing is new. R reserve rows hold every group of K paid
// orders; the shop answers the N + 1 windows of one pass with those orders,
// spread evenly over the windows; and the pass, as the program runs it
// (runPass, each answer parsed as the orders client parses it), is compared
// with one read of every stored key by the sqlite3 command-line tool.
#pragma once

#include <cstdint>
#include <string>

#include "bench/phase_runner.h"

namespace orbiloge::bench {

struct AlwaysOnOptions {
  std::string schema;   // the box-office tables
  std::string workDir;  // where the database and the answers are made
  std::string sqlite3;  // the command-line tool
  uint64_t seed = 0;
  uint32_t orders = 100;  // K
  int windows = 8;        // N + 1
  int repeat = 3;         // runs of each measure, median kept
  bool keep = false;      // keep the generated files
};

// One size's line of the always-on table. Times in seconds, medians.
struct PassRow {
  uint64_t rows = 0, orders = 0, groups = 0;
  int windows = 0;
  double passCpu = 0, passWall = 0;  // the pass, one memory for all its windows
  double cliCpu = 0, cliWall = 0;    // sqlite3 reading every key once
  double perWindowCpu = 0;           // the same windows, each run on its own
  double peakMb = 0;                 // the pass's process
  bool agree = true;                 // every group found present, nothing stored
};

// Generates the database and the answers for R = `rows`, measures the pass,
// its windows each on its own, and the sqlite3 read, in turns, and checks
// that every window found every group present and stored nothing.
PassRow measureAlwaysOn(const AlwaysOnOptions& options, uint64_t rows);

// The phases of a pass, in a process of their own (phase_runner.h), over the
// answers `args.doc`-0.json ... for `args.windows` windows:
//   pass:    runPass, one PassMemory for the pass, as the program runs it;
//   windows: each window's import run on its own, as passes ran before they
//            kept a memory.
// Writes seconds, cpu_seconds, peak_kb, summaries, created, present and
// system_error (when a run failed).
int runPassPhase(const PhaseArgs& args);

// The table of every size, and whether every pass agreed.
void printPassTable(const std::vector<PassRow>& table);

}  // namespace orbiloge::bench

// The always-on case: the pass the program makes every few minutes, for
// years, in which nothing is new. R reserve rows hold every group of K paid
// orders; the shop answers the N + 1 windows of one pass with those orders,
// spread evenly over the windows; and the pass, as the program runs it
// (runPass, each answer parsed as the orders client parses it), is compared
// with one read of every stored key by the sqlite3 command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  // Which passes to measure: as before the ledger, and with it.
  bool withoutLedger = true;
  bool withLedger = true;
};

// One size's line of the always-on table. Times in seconds, medians.
struct PassRow {
  uint64_t rows = 0, orders = 0, groups = 0;
  int windows = 0;
  double passCpu = 0, passWall = 0;  // the pass, one memory for all its windows
  double cliCpu = 0, cliWall = 0;    // sqlite3 reading every key once
  double perWindowCpu = 0;           // the same windows, each run on its own (-1: not run)
  double peakMb = 0;                 // the pass's process
  bool agree = true;                 // every group found present, nothing stored
  // With the ledger: the groups it holds, as years of passes leave it.
  bool ledger = false;
  uint64_t ledgerGroups = 0;
  double ledgerSeconds = 0;  // the time inside the ledger's calls, median
};

// Generates the database and the answers for R = `rows`, measures the pass
// (without the ledger, and with a ledger that holds a group for every row of
// reserve in the program's key format, each pass on a fresh copy of it), its
// windows each on its own, and the sqlite3 read, in turns, and checks that
// every window found every group present and stored nothing, in reserve or
// in the ledger. One row per pass measured.
std::vector<PassRow> measureAlwaysOn(const AlwaysOnOptions& options, uint64_t rows);

// The phases of a pass, in a process of their own (phase_runner.h), over the
// answers `args.doc`-0.json ... for `args.windows` windows:
//   pass:    runPass, one ImportPass for the pass, as the program runs it;
//            with `args.ledger`, the ledger opened before it and closed after
//            as the program does;
//   windows: each window's import run on its own, as passes ran before they
//            kept a memory.
// Writes seconds, cpu_seconds, peak_kb, summaries, created, present,
// system_error (when a run failed), ledger_warning (when the ledger made the
// program say something) and, with the ledger, what addLedgerResults adds.
int runPassPhase(const PhaseArgs& args);

// The table of every size, and whether every pass agreed.
void printPassTable(const std::vector<PassRow>& table);

}  // namespace orbiloge::bench

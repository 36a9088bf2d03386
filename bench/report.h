// What the benchmark prints: a line or two per phase as it runs, the
// mismatches found, and the closing table. Every line goes to stdout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/phase_runner.h"

namespace orbiloge::bench {

// One size's line of the closing table. Times in seconds (medians for (a)
// and (c)); `b` is an estimate when `bEstimated`.
struct TableRow {
  uint64_t rows = 0, orders = 0;
  bool ledger = false;       // (a) ran with the ledger beside the database
  double ledgerSeconds = 0;  // with the ledger: the time inside its calls, median
  double a = 0, b = 0, c = 0, peakMb = 0, walk = 0, aCpu = 0, cCpu = 0;
  bool bEstimated = false;
};

void printStart(const std::string& workDir, int repeat);
void printGenerated(uint64_t rows, uint64_t orders, double seconds, const std::string& base,
                    uint64_t planGroups, size_t presentKeys, const std::string& doc);
void printWalk(const Results& walk);
// `n` counts from 1; `ledger`: the run had the ledger.
void printImportRun(int n, const PhaseRun& run, bool ledger);
void printFloorRun(int n, const Results& floor);
void printImportSummary(const std::string& summary, bool ledger);
void printReference(const Results& reference, double budgetSeconds);
void printMismatches(const std::vector<std::string>& problems);

// The table of every size, the note on estimates when any, and the verdict
// line "presence answers agree: yes|no".
void printTable(const std::vector<TableRow>& table, double budgetSeconds, bool allAgree);

}  // namespace orbiloge::bench

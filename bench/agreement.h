// Whether the import as the program does it (a) and the reference (b) agree:
// the same groups found present, the same rows stored in the same order, and
// the import's counts (its ImportResult) matching the reference's answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/phase_runner.h"

namespace orbiloge::bench {

// A reserve row as stored, for comparison.
struct ReadBackRow {
  std::string key;                  // extranalcreated, empty when null
  std::vector<std::string> values;  // every written column but the date, typed
};

// The reserve rows past `lastRowid`, in rowid order.
std::vector<ReadBackRow> rowsAfter(const std::string& path, int64_t lastRowid);

// The highest rowid of the reserve table, 0 when empty.
int64_t lastRowid(const std::string& path);

// One presence answer of the reference, as written to its answers file.
struct Answer {
  uint32_t order = 0;
  uint32_t group = 0;
  bool present = false;
};
std::vector<Answer> readAnswers(const std::string& path);

// What the comparison is given.
struct AgreementInput {
  const Results* reference;                     // (b)'s results
  std::vector<Answer> answers;                  // (b)'s presence answers
  uint64_t planGroups = 0;                      // the groups of the plan
  std::vector<std::vector<ReadBackRow>> aRows;  // the rows each run of (a) appended
  std::vector<ReadBackRow> bRows;               // the rows (b) appended
  const Results* aLast = nullptr;               // the last run of (a)'s results
};

// Every way (a) and (b) disagree, or the data set fails to test them (no
// group created or none present), as one line each; empty when they agree.
std::vector<std::string> findMismatches(const AgreementInput& input);

// Every way a run of (a) with a fresh ledger (its phase's results) failed
// to leave it as the program must: each group it created or found written
// once, in one transaction for its one window, and nothing said of the
// ledger; one line each, empty when none.
std::vector<std::string> ledgerMismatches(const Results& run);

}  // namespace orbiloge::bench

/*
 * Implements the measured phases that run in their own processes and picks one by name. The three
 * phases defined here install the benchmark environment, time their work by wall clock, report
 * peak memory through peakResidentKb, and write named results to args.out for the parent to read.
 * walk times parsing and walking the answer with no database. import runs one window of the
 * program's import pass, optionally with the ledger. floor reads every existing key, then inserts
 * the rows an earlier import appended directly. pass, windows and reference go to runPassPhase and
 * runReference.
 */
#include "bench/phases.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "bench/always_on.h"
#include "bench/bench_ledger.h"
#include "bench/common.h"
#include "bench/phase_context.h"
#include "bench/reference_run.h"
#include "import/import_pass.h"
#include "platform/env.h"
#include "platform/schema.h"

namespace orbiloge::bench {
namespace {

int phaseWalk(const PhaseArgs& args) {
  ScopedBenchEnv scoped;
  // The file is read once, outside the loop, so disk reading is not timed; each repetition parses
  // and walks it afresh.
  const std::string body = readFile(args.doc);
  std::vector<double> times;
  size_t groups = 0;
  for (int n = 0; n < args.repeat; ++n) {
    const auto start = Clock::now();
    groups = walkDocument(readWindowOrders(body));
    times.push_back(secondsSince(start));
  }
  // The median is times[size/2]: with repeat 5 that is index 2, the third fastest, and with 4 it
  // is index 2, the upper of the middle two.
  std::sort(times.begin(), times.end());
  Results results;
  results["seconds"] = fixed(times[times.size() / 2]);
  results["min_seconds"] = fixed(times.front());
  results["groups"] = std::to_string(groups);
  results["peak_kb"] = std::to_string(peakResidentKb());
  writeResults(args.out, results);
  return 0;
}

int phaseImport(const PhaseArgs& args) {
  // Both are resolved before the environment is replaced and before the clock starts, so neither
  // parse is timed.
  const WindowOrders answer = loadAnswer(args.doc);
  const DatabaseArgument database = databaseAt(args.db);
  ScopedBenchEnv scoped;
  BenchLedger ledger;
  const double cpuStart = cpuSeconds();
  const auto start = Clock::now();
  ImportOptions options;
  options.db = openOptions();
  options.open = openBoxOfficeDb;
  // With the ledger, as the program's pass runs one window: the ledger read
  // before, written once the window's rows are committed, the pass recorded.
  const int64_t started = env().unixSeconds();
  if (args.ledger) openBenchLedger(&ledger, database);
  // The ledger's view is passed only in ledger runs; otherwise the pass gets nullptr.
  ImportPass pass(database, options, args.ledger ? &ledger.keeper.view : nullptr);
  const ImportResult run = pass.importWindow(answer, kWindowStamp, 200);
  if (args.ledger) closeBenchLedger(&ledger, started);
  const double seconds = secondsSince(start);
  Results results;
  results["seconds"] = fixed(seconds);
  results["failed"] = std::to_string(run.failed ? 1 : 0);
  results["created"] = std::to_string(run.counters.created);
  results["present"] = std::to_string(run.counters.alreadyPresent);
  results["cpu_seconds"] = fixed(cpuSeconds() - cpuStart);
  results["peak_kb"] = std::to_string(peakResidentKb());
  results["summary"] = scoped.env.summary;
  results["system_error"] = scoped.env.systemError;
  results["error_lines"] = std::to_string(scoped.env.errorLines);
  results["ledger_warning"] = scoped.env.ledgerWarning;
  if (args.ledger) addLedgerResults(ledger, database, &results);
  writeResults(args.out, results);
  return 0;
}

// The rows the import appended, read back from the database it left: every
// row past the first `baseRows`, in the writer's columns.
std::vector<std::vector<FieldValue>> appendedRows(const PhaseArgs& args,
                                                  const std::vector<std::string>& columns) {
  std::vector<std::vector<FieldValue>> rows;
  auto source = openBoxOfficeDb(databaseAt(args.source), openOptions());
  auto set = source->openDynaset(schema::kReserveQuery);
  // Rows are counted in the query's order and the first baseRows are skipped. With baseRows 1000
  // and 1030 rows, 30 are returned.
  for (uint64_t n = 0; !set->isEOF(); ++n, set->moveNext()) {
    if (n < args.baseRows) continue;
    std::vector<FieldValue> row;
    for (const std::string& column : columns) row.push_back(set->getField(column));
    rows.push_back(std::move(row));
  }
  set->close();
  source->close();
  return rows;
}

int phaseFloor(const PhaseArgs& args) {
  ScopedBenchEnv scoped;
  const std::vector<std::string> columns = writtenColumns();
  const std::vector<std::vector<FieldValue>> rows = appendedRows(args, columns);

  // The columns and rows are gathered before the clock starts, so only the key scan and the
  // inserts are timed.
  const double cpuStart = cpuSeconds();
  const auto start = Clock::now();
  uint64_t keys = 0;
  uint64_t keyBytes = 0;
  auto db = openBoxOfficeDb(databaseAt(args.db), openOptions());
  {
    auto set = db->openDynaset(schema::kReserveKeyQuery);
    for (; !set->isEOF(); set->moveNext()) {
      const FieldValue value = set->getField("extranalcreated");
      // Every row counts as a key, but only text values add to keyBytes.
      if (const auto* key = std::get_if<std::string>(&value)) keyBytes += key->size();
      ++keys;
    }
    set->close();
  }
  // key_seconds covers opening the database and the key scan. seconds also includes the inserts
  // and the close.
  const double keySeconds = secondsSince(start);
  for (const auto& row : rows) {
    // Each row opens its own dynaset, sets every column in the writer's order, updates, and
    // closes.
    auto set = db->openDynaset(schema::kReserveQuery);
    set->addNew();
    for (size_t c = 0; c < columns.size(); ++c) set->setField(columns[c], row[c]);
    set->update();
    set->close();
  }
  db->close();
  const double seconds = secondsSince(start);

  Results results;
  results["seconds"] = fixed(seconds);
  results["cpu_seconds"] = fixed(cpuSeconds() - cpuStart);
  results["key_seconds"] = fixed(keySeconds);
  results["peak_kb"] = std::to_string(peakResidentKb());
  results["keys"] = std::to_string(keys);
  results["key_bytes"] = std::to_string(keyBytes);
  results["inserts"] = std::to_string(rows.size());
  writeResults(args.out, results);
  return 0;
}

}  // namespace

int runPhase(const PhaseArgs& args) {
  if (args.phase == "walk") return phaseWalk(args);
  if (args.phase == "import") return phaseImport(args);
  if (args.phase == "floor") return phaseFloor(args);
  if (args.phase == "pass" || args.phase == "windows") return runPassPhase(args);
  if (args.phase == "reference") {
    // The reference phase returns its results, and they are written here.
    writeResults(args.out, runReference(args));
    return 0;
  }
  fail("unknown phase " + args.phase);
}

}  // namespace orbiloge::bench

// The import at box-office scale. For every size R of the reserve table and
// every number K of paid orders it builds an SQLite box-office database and a
// shop answer (bench_data.h), then measures, each in a fresh process started
// from a fresh copy of the database (phase_runner.h, phases.h):
//   (a) the import as the program does it (ImportPass on the parsed answer),
//       without the ledger and with a fresh one beside the database, opened,
//       written and closed as the program's pass does (bench_ledger.h);
//   (b) the reference: the same import with a presence check that reads the
//       whole reserve table for every performance group (reference_run.h);
//   (c) the floor: one read of every stored key plus the same row inserts;
// and the parse and walk of the answer alone. It checks that (a) and (b) find
// the same groups present and store the same rows, and that the ledger got
// each group once (agreement.h), prints a table (report.h) and exits
// non-zero when they differ. The always-on pass is always_on.h's.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/agreement.h"
#include "bench/always_on.h"
#include "bench/bench_data.h"
#include "bench/bench_ledger.h"
#include "bench/common.h"
#include "bench/phase_runner.h"
#include "bench/phases.h"
#include "bench/report.h"

#ifndef ORBILOGE_BENCH_SCHEMA
#define ORBILOGE_BENCH_SCHEMA "schema/boxoffice.sql"
#endif

namespace orbiloge::bench {
namespace {

namespace fs = std::filesystem;

struct Options {
  std::vector<uint64_t> rows = {10000, 100000, 1000000};
  std::vector<uint64_t> orders = {1000};
  int repeat = 3;
  std::string schema = ORBILOGE_BENCH_SCHEMA;
  std::string workDir;
  uint64_t seed = 20241012;
  double budgetSeconds = 600;
  double sampleSeconds = 60;
  bool keep = false;
  // Which tables to make: the import of new orders, the always-on pass.
  bool import = true;
  bool alwaysOn = true;
  uint32_t passOrders = 100;
  int windows = 8;
  std::string sqlite3 = "sqlite3";
  // Which runs to make: as before the ledger, and with it.
  bool withoutLedger = true;
  bool withLedger = true;
};

std::vector<uint64_t> parseList(const std::string& text) {
  std::vector<uint64_t> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const uint64_t value = std::strtoull(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || value == 0) fail("not a list of counts: " + text);
    values.push_back(value);
  }
  return values;
}

void usage() {
  std::printf(
      "usage: orbiloge_bench [--rows R1,R2,...] [--orders K1,...] [--repeat N]\n"
      "                      [--schema schema/boxoffice.sql] [--work-dir DIR] [--seed N]\n"
      "                      [--reference-budget SECONDS] [--sample-seconds SECONDS] [--keep]\n"
      "                      [--cases import,always-on] [--pass-orders K] [--windows N+1]\n"
      "                      [--sqlite3 PROGRAM] [--ledger off|on|both]\n"
      "defaults: --rows 10000,100000,1000000 --orders 1000 --repeat 3\n"
      "          --reference-budget 600 --sample-seconds 60\n"
      "          --cases import,always-on --pass-orders 100 --windows 8 --sqlite3 sqlite3\n"
      "          --ledger both\n");
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(name + " needs a value");
      return argv[++i];
    };
    if (name == "--rows") {
      options.rows = parseList(value());
    } else if (name == "--orders") {
      options.orders = parseList(value());
    } else if (name == "--repeat") {
      options.repeat = std::max(1, std::atoi(value().c_str()));
    } else if (name == "--schema") {
      options.schema = value();
    } else if (name == "--work-dir") {
      options.workDir = value();
    } else if (name == "--seed") {
      options.seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (name == "--reference-budget") {
      options.budgetSeconds = std::strtod(value().c_str(), nullptr);
    } else if (name == "--sample-seconds") {
      options.sampleSeconds = std::strtod(value().c_str(), nullptr);
    } else if (name == "--keep") {
      options.keep = true;
    } else if (name == "--cases") {
      const std::string cases = value();
      options.import = cases.find("import") != std::string::npos;
      options.alwaysOn = cases.find("always-on") != std::string::npos;
    } else if (name == "--pass-orders") {
      options.passOrders = static_cast<uint32_t>(std::max(1, std::atoi(value().c_str())));
    } else if (name == "--windows") {
      options.windows = std::max(1, std::atoi(value().c_str()));
    } else if (name == "--sqlite3") {
      options.sqlite3 = value();
    } else if (name == "--ledger") {
      const std::string ledger = value();
      if (ledger != "off" && ledger != "on" && ledger != "both") fail("--ledger off, on or both");
      options.withoutLedger = ledger != "on";
      options.withLedger = ledger != "off";
    } else if (name == "--help" || name == "-h") {
      usage();
      std::exit(0);
    } else {
      usage();
      fail("unknown argument " + name);
    }
  }
  if (options.workDir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    options.workDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/orbiloge-bench";
  }
  return options;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The folder of one size, "R<rows>-K<orders>".
std::string sizeFolder(uint64_t rows, uint64_t orders) {
  std::string name = "R";
  name += std::to_string(rows);
  name += "-K";
  name += std::to_string(orders);
  return name;
}

// The runs of (a) without the ledger or with it.
struct ImportVariant {
  bool ledger = false;
  std::vector<double> times, cpu, ledgerSeconds;
  double peakMb = 0;
  std::vector<std::vector<ReadBackRow>> rows;  // what each run appended
  Results last;                                // the results of the last run
};

// One size (R rows, K orders) as it is measured: its files, in a folder of
// its own, and what the phases found.
struct SizeRun {
  SizeRun(const Options& options, uint64_t rows, uint64_t orders)
      : options(options),
        dir(fs::path(options.workDir) / sizeFolder(rows, orders)),
        base((dir / "base.db").string()),
        doc((dir / "orders.json").string()),
        out((dir / "phase.out").string()),
        aKept((dir / "a.db").string()),
        bCopy((dir / "b.db").string()),
        answersPath((dir / "b-answers.txt").string()) {
    row.rows = rows;
    row.orders = orders;
    for (const bool ledger : {false, true}) {
      if (ledger ? options.withLedger : options.withoutLedger)
        variants.emplace_back().ledger = ledger;
    }
  }

  const Options& options;
  const fs::path dir;
  const std::string base;         // the generated database, copied for every phase
  const std::string doc;          // the shop's answer
  const std::string out;          // where each phase writes its results
  const std::string aKept;        // what the first run of (a) left, without the ledger if run
  const std::string bCopy;        // what (b) left
  const std::string answersPath;  // (b)'s presence answers
  uint64_t planGroups = 0;
  int64_t baseLast = 0;  // the last rowid before any phase
  TableRow row;          // what the variants share: (b), (c), the walk
  std::vector<ImportVariant> variants;
  bool agree = true;
};

// The database and the answer, not timed.
void generate(SizeRun& size) {
  std::mt19937_64 rng(size.options.seed + size.row.rows * 31 + size.row.orders);
  fs::create_directories(size.dir);
  const auto generateStart = Clock::now();
  const Plan plan = makePlan(static_cast<uint32_t>(size.row.orders), rng);
  writeFile(size.doc, makeDocument(plan));
  makeDatabase(size.options.schema, size.base, plan, size.row.rows, rng);
  flushToDisk(size.base);
  size.baseLast = lastRowid(size.base);
  for (const Order& order : plan.orders) size.planGroups += order.groupShows.size();
  printGenerated(size.row.rows, size.row.orders, secondsSince(generateStart), size.base,
                 size.planGroups, plan.presentKeys.size(), size.doc);
}

// Parse and walk of the answer alone.
void measureWalk(SizeRun& size) {
  const PhaseRun walk = runPhaseProcess(
      {"--phase", "walk", "--doc", size.doc, "--out", size.out, "--repeat", "5"}, size.out);
  size.row.walk = number(walk.results, "seconds");
  printWalk(walk.results);
}

// Run n (from 0) of (a), on a fresh copy, with a fresh (empty) ledger when
// the variant has one; the first run's database is kept for the floor to
// read back.
void importRun(SizeRun& size, ImportVariant& variant, int n) {
  const std::string copy = (size.dir / "a-run.db").string();
  freshCopy(size.base, copy);
  removeLedger(copy);
  const PhaseRun run = runPhaseProcess({"--phase", "import", "--db", copy, "--doc", size.doc,
                                        "--out", size.out, "--ledger", variant.ledger ? "1" : "0"},
                                       size.out);
  removeLedger(copy);
  variant.times.push_back(number(run.results, "seconds"));
  variant.cpu.push_back(number(run.results, "cpu_seconds"));
  variant.ledgerSeconds.push_back(number(run.results, "ledger_seconds"));
  variant.peakMb = std::max(variant.peakMb, number(run.results, "peak_kb") / 1024.0);
  variant.last = run.results;
  printImportRun(n + 1, run, variant.ledger);
  if (!text(run.results, "system_error").empty()) size.agree = false;
  if (variant.ledger) {
    const std::vector<std::string> problems = ledgerMismatches(run.results);
    printMismatches(problems);
    if (!problems.empty()) size.agree = false;
  }
  variant.rows.push_back(rowsAfter(copy, size.baseLast));
  if (n == 0 && &variant == &size.variants.front()) {
    fs::rename(copy, size.aKept);
  } else {
    fs::remove(copy);
  }
}

// Run n (from 0) of (c), on a fresh copy.
Results floorRun(SizeRun& size, int n) {
  const std::string floorCopy = (size.dir / "c-run.db").string();
  freshCopy(size.base, floorCopy);
  const PhaseRun floor =
      runPhaseProcess({"--phase", "floor", "--db", floorCopy, "--source", size.aKept, "--out",
                       size.out, "--base-rows", std::to_string(size.row.rows)},
                      size.out);
  printFloorRun(n + 1, floor.results);
  fs::remove(floorCopy);
  return floor.results;
}

// (a) the import as the program does it, without the ledger and with it,
// and (c) the floor, in turns so that a change in the disk's load weighs on
// all alike.
void measureImportAndFloor(SizeRun& size) {
  std::vector<double> cTimes, cCpu;
  for (int n = 0; n < size.options.repeat; ++n) {
    for (ImportVariant& variant : size.variants) importRun(size, variant, n);
    const Results c = floorRun(size, n);
    cTimes.push_back(number(c, "seconds"));
    cCpu.push_back(number(c, "cpu_seconds"));
  }
  size.row.c = median(cTimes);
  size.row.cCpu = median(cCpu);
  for (const ImportVariant& variant : size.variants) {
    printImportSummary(text(variant.last, "summary"), variant.ledger);
  }
}

// The table's line of each variant.
void addTableRows(const SizeRun& size, std::vector<TableRow>& table) {
  for (const ImportVariant& variant : size.variants) {
    TableRow row = size.row;
    row.ledger = variant.ledger;
    row.a = median(variant.times);
    row.aCpu = median(variant.cpu);
    row.ledgerSeconds = median(variant.ledgerSeconds);
    row.peakMb = variant.peakMb;
    table.push_back(row);
  }
}

// (b) the reference, then whether (a) and (b) agree.
void measureReference(SizeRun& size) {
  freshCopy(size.base, size.bCopy);
  const PhaseRun reference = runPhaseProcess(
      {"--phase", "reference", "--db", size.bCopy, "--doc", size.doc, "--out", size.out,
       "--answers", size.answersPath, "--budget", fixed(size.options.budgetSeconds, 1), "--sample",
       fixed(size.options.sampleSeconds, 1)},
      size.out);
  size.row.b = number(reference.results, "seconds");
  size.row.bEstimated = text(reference.results, "estimated") == "1";
  printReference(reference.results, size.options.budgetSeconds);

  const std::vector<Answer> answers = readAnswers(size.answersPath);
  const std::vector<ReadBackRow> bRows = rowsAfter(size.bCopy, size.baseLast);
  for (ImportVariant& variant : size.variants) {
    AgreementInput input;
    input.reference = &reference.results;
    input.answers = answers;
    input.planGroups = size.planGroups;
    input.aRows = std::move(variant.rows);
    input.bRows = bRows;
    input.aLast = &variant.last;
    std::vector<std::string> problems = findMismatches(input);
    for (std::string& problem : problems) {
      problem = (variant.ledger ? "with the ledger: " : "without the ledger: ") + problem;
    }
    printMismatches(problems);
    if (!problems.empty()) size.agree = false;
  }
}

// The size's files, unless asked to keep them.
void removeFiles(const SizeRun& size) {
  for (const std::string& path :
       {size.aKept, size.bCopy, size.base, size.doc, size.answersPath, size.out}) {
    fs::remove(path);
  }
  fs::remove(size.dir);
}

int runBenchmark(const Options& options) {
  if (!fs::exists(options.schema)) fail("no schema at " + options.schema + " (use --schema)");
  fs::create_directories(options.workDir);
  printStart(options.workDir, options.repeat);
  std::vector<TableRow> table;
  bool allAgree = true;
  for (const uint64_t orders : options.import ? options.orders : std::vector<uint64_t>{}) {
    for (const uint64_t rows : options.rows) {
      SizeRun size(options, rows, orders);
      generate(size);
      measureWalk(size);
      measureImportAndFloor(size);
      measureReference(size);
      if (!size.agree) allAgree = false;
      addTableRows(size, table);
      if (!options.keep) removeFiles(size);
    }
  }
  std::vector<PassRow> passes;
  const AlwaysOnOptions passOptions{
      options.schema,  options.workDir, options.sqlite3, options.seed,          options.passOrders,
      options.windows, options.repeat,  options.keep,    options.withoutLedger, options.withLedger};
  for (const uint64_t rows : options.alwaysOn ? options.rows : std::vector<uint64_t>{}) {
    for (const PassRow& row : measureAlwaysOn(passOptions, rows)) {
      passes.push_back(row);
      if (!row.agree) allAgree = false;
    }
  }
  if (options.import) printTable(table, options.budgetSeconds, allAgree);
  if (options.alwaysOn) printPassTable(passes);
  return allAgree ? 0 : 1;
}

}  // namespace
}  // namespace orbiloge::bench

int main(int argc, char** argv) {
  using namespace orbiloge::bench;
  if (argc > 1 && std::string_view(argv[1]) == "--phase") {
    return runPhase(parsePhaseArgs(argc, argv));
  }
  return runBenchmark(parseOptions(argc, argv));
}

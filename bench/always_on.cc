#include "bench/always_on.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_ledger.h"
#include "bench/common.h"
#include "bench/phase_context.h"
#include "driver/polling.h"
#include "import/import_pass.h"
#include "platform/env.h"
#include "platform/schema.h"
#include "platform/text.h"

namespace orbiloge::bench {
namespace {

namespace fs = std::filesystem;

std::string windowDoc(const std::string& prefix, int window) {
  return prefix + "-" + std::to_string(window) + ".json";
}

// Every group of every order of the plan stored, under the key the program
// writes.
void storeEveryGroup(Plan& plan) {
  plan.presentKeys.clear();
  for (const Order& order : plan.orders) {
    for (uint32_t group = 0; group < order.groupShows.size(); ++group) {
      plan.presentKeys.push_back(keyOf(order.number, group, order.email));
    }
  }
}

// The answer of window `window` of `windows`: its even share of the orders.
std::string windowDocument(const Plan& plan, int window, int windows) {
  Plan part = plan;
  const size_t count = plan.orders.size();
  const size_t first = count * static_cast<size_t>(window) / static_cast<size_t>(windows);
  const size_t last = count * static_cast<size_t>(window + 1) / static_cast<size_t>(windows);
  part.orders.assign(plan.orders.begin() + static_cast<std::ptrdiff_t>(first),
                     plan.orders.begin() + static_cast<std::ptrdiff_t>(last));
  return makeDocument(part);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The files of one size.
struct PassFiles {
  fs::path dir;
  std::string base, prefix, out;
  std::string steady;  // the ledger of a pass in which nothing is new
  // The performance of every group of the plan's orders, by order and group
  // number: what the program wrote in the ledger for them.
  std::map<std::pair<uint32_t, uint32_t>, std::string> performances;
};

// What the runs of one measure gave, before their medians are taken.
struct PassSamples {
  std::vector<double> cpu, wall, cliCpu, cliWall, perWindowCpu, ledger;
};

PassFiles generatePass(const AlwaysOnOptions& options, uint64_t rows, PassRow& row) {
  PassFiles files;
  files.dir = fs::path(options.workDir) /
              ("pass-R" + std::to_string(rows) + "-K" + std::to_string(options.orders) + "-W" +
               std::to_string(options.windows));
  fs::create_directories(files.dir);
  files.base = (files.dir / "base.db").string();
  files.prefix = (files.dir / "window").string();
  files.out = (files.dir / "phase.out").string();
  files.steady = (files.dir / "steady-ledger").string();
  std::mt19937_64 rng(options.seed + rows * 31 + options.orders + 7);
  const auto start = Clock::now();
  Plan plan = makePlan(options.orders, rng);
  storeEveryGroup(plan);
  for (int w = 0; w < options.windows; ++w) {
    writeFile(windowDoc(files.prefix, w), windowDocument(plan, w, options.windows));
  }
  makeDatabase(options.schema, files.base, plan, rows, rng);
  flushToDisk(files.base);
  for (const Order& order : plan.orders) {
    row.groups += order.groupShows.size();
    for (uint32_t group = 0; group < order.groupShows.size(); ++group) {
      files.performances[{order.number, group}] = plan.shows[order.groupShows[group]].key;
    }
  }
  std::printf("\nalways-on R=%" PRIu64 " K=%u, %d windows: generated in %.1f s, %" PRIu64
              " groups, all stored\n",
              rows, options.orders, options.windows, secondsSince(start), row.groups);
  return files;
}

// Whether a pass's windows each printed their summary, found every group
// present and stored nothing.
bool passAgrees(const Results& results, const PassRow& row, const char* what) {
  const bool agrees = text(results, "system_error").empty() &&
                      number(results, "summaries") == row.windows &&
                      number(results, "created") == 0 &&
                      number(results, "present") == static_cast<double>(row.groups);
  if (!agrees) {
    std::printf("  MISMATCH: %s: %s summaries, %s created, %s present of %" PRIu64 " groups%s\n",
                what, text(results, "summaries").c_str(), text(results, "created").c_str(),
                text(results, "present").c_str(), row.groups,
                text(results, "system_error").c_str());
  }
  return agrees;
}

Results passPhase(const PassFiles& files, const AlwaysOnOptions& options, const char* phase,
                  bool ledger = false) {
  return runPhaseProcess(
             {"--phase", phase, "--db", files.base, "--doc", files.prefix, "--out", files.out,
              "--windows", std::to_string(options.windows), "--ledger", ledger ? "1" : "0"},
             files.out)
      .results;
}

// Whether a pass with the ledger said nothing of it, and left it holding
// `groups` groups after writing `written` of them (any number when -1).
bool ledgerAgrees(const Results& results, uint64_t groups, int64_t written, const char* what) {
  const bool agrees = text(results, "ledger_warning").empty() &&
                      number(results, "ledger_groups") == static_cast<double>(groups) &&
                      (written < 0 || number(results, "ledger_written") == written);
  if (!agrees) {
    std::printf(
        "  MISMATCH: %s: the ledger holds %s groups of %" PRIu64 ", %s groups written%s%s\n", what,
        text(results, "ledger_groups").c_str(), groups, text(results, "ledger_written").c_str(),
        text(results, "ledger_warning").empty() ? "" : ", said: ",
        text(results, "ledger_warning").c_str());
  }
  return agrees;
}

// The ledger of a pass in which nothing is new, kept at `steady`: a group for
// every row of reserve in the program's key format, as years of passes leave
// it, then one pass, not timed, that sets the database's identity and
// records the groups of the windows as the program finds them.
void prepareSteadyLedger(const PassFiles& files, const AlwaysOnOptions& options, PassRow& row) {
  const auto start = Clock::now();
  const uint64_t filled = fillLedger(files.base, files.steady, files.performances);
  freshCopy(files.steady, ledgerBeside(files.base));
  const Results first = passPhase(files, options, "pass", true);
  const char* what = "first pass with the ledger";
  // Every group of the windows is stored, in the program's key format.
  row.agree = passAgrees(first, row, what) && ledgerAgrees(first, filled, -1, what) && row.agree;
  row.ledgerGroups = filled;
  freshCopy(ledgerBeside(files.base), files.steady);
  removeLedger(files.base);
  std::printf("  ledger: %" PRIu64
              " groups from reserve, then a first pass that wrote %s of them again, in %.1f s "
              "(not timed)\n",
              filled, text(first, "ledger_written").c_str(), secondsSince(start));
}

// One timed pass, on a fresh copy of the steady ledger when `row.ledger`;
// its figures go to `samples`.
Results timedPass(const PassFiles& files, const AlwaysOnOptions& options, PassRow& row,
                  PassSamples& samples) {
  if (row.ledger) freshCopy(files.steady, ledgerBeside(files.base));
  const Results pass = passPhase(files, options, "pass", row.ledger);
  samples.cpu.push_back(number(pass, "cpu_seconds"));
  samples.wall.push_back(number(pass, "seconds"));
  samples.ledger.push_back(number(pass, "ledger_seconds"));
  row.peakMb = std::max(row.peakMb, number(pass, "peak_kb") / 1024.0);
  const char* what = row.ledger ? "pass with the ledger" : "pass";
  row.agree = passAgrees(pass, row, what) && row.agree;
  if (row.ledger) {
    // A pass in which nothing is new writes no group.
    row.agree = ledgerAgrees(pass, row.ledgerGroups, 0, what) && row.agree;
    removeLedger(files.base);
  }
  const std::string ledger =
      row.ledger ? format("; %.3f s in the ledger's calls, %s groups written",
                          number(pass, "ledger_seconds"), text(pass, "ledger_written").c_str())
                 : "";
  std::printf("    %s: %.3f s (processor %.3f s, peak %.1f MB)%s\n", what, number(pass, "seconds"),
              number(pass, "cpu_seconds"), number(pass, "peak_kb") / 1024.0, ledger.c_str());
  return pass;
}

// The sqlite3 read and the windows on their own, once per run; their
// figures go to both rows.
void timedReferences(const PassFiles& files, const AlwaysOnOptions& options, PassRow& row,
                     PassSamples& samples) {
  const CommandRun cli =
      runCommand({options.sqlite3, "-readonly", files.base, schema::kReserveKeyQuery});
  samples.cliCpu.push_back(cli.cpuSeconds);
  samples.cliWall.push_back(cli.seconds);
  const Results windows = passPhase(files, options, "windows");
  samples.perWindowCpu.push_back(number(windows, "cpu_seconds"));
  row.agree = passAgrees(windows, row, "windows on their own") && row.agree;
  std::printf("    sqlite3 %.3f s (processor %.3f s); windows on their own: processor %.3f s\n",
              cli.seconds, cli.cpuSeconds, number(windows, "cpu_seconds"));
}

void takeMedians(PassRow& row, const PassSamples& pass, const PassSamples& references) {
  row.passCpu = median(pass.cpu);
  row.passWall = median(pass.wall);
  row.cliCpu = median(references.cliCpu);
  row.cliWall = median(references.cliWall);
  row.perWindowCpu = row.ledger ? -1 : median(references.perWindowCpu);
  row.ledgerSeconds = row.ledger ? median(pass.ledger) : -1;
}

}  // namespace

std::vector<PassRow> measureAlwaysOn(const AlwaysOnOptions& options, uint64_t rows) {
  PassRow row;
  row.rows = rows;
  row.orders = options.orders;
  row.windows = options.windows;
  const PassFiles files = generatePass(options, rows, row);
  PassRow withLedger = row;
  withLedger.ledger = true;
  if (options.withLedger) prepareSteadyLedger(files, options, withLedger);
  PassSamples without, with, references;
  for (int n = 0; n < options.repeat; ++n) {
    std::printf("  run %d:\n", n + 1);
    // The pass stores nothing, so every run reads the same database.
    if (options.withoutLedger) timedPass(files, options, row, without);
    if (options.withLedger) timedPass(files, options, withLedger, with);
    timedReferences(files, options, row, references);
  }
  std::vector<PassRow> table;
  if (options.withoutLedger) {
    takeMedians(row, without, references);
    table.push_back(row);
  }
  if (options.withLedger) {
    takeMedians(withLedger, with, references);
    withLedger.agree = withLedger.agree && row.agree;
    table.push_back(withLedger);
  }
  if (!options.keep) fs::remove_all(files.dir);
  return table;
}

int runPassPhase(const PhaseArgs& args) {
  std::vector<std::string> bodies;
  for (int w = 0; w < args.windows; ++w) bodies.push_back(readFile(windowDoc(args.doc, w)));
  ScopedBenchEnv scoped;
  DriverOptions options;
  options.database = databaseAt(args.db);
  options.daysBack = args.windows - 1;
  options.import.db = openOptions();
  options.import.open = openBoxOfficeDb;
  size_t next = 0;
  // The shop: each window's answer, read by fetchWindow as a pass reads it.
  const ShopGet shop = [&bodies, &next](const HttpRequest&) {
    return HttpResult{true, 200, bodies[next++ % bodies.size()], ""};
  };
  BenchLedger ledger;
  const double cpuStart = cpuSeconds();
  const auto start = Clock::now();
  if (args.phase == "pass" && args.ledger) {
    // As the program runs a pass: the ledger read before, recorded after.
    const int64_t started = env().unixSeconds();
    openBenchLedger(&ledger, options.database);
    runPass(options, shop, {}, &ledger.keeper.view);
    closeBenchLedger(&ledger, started);
  } else if (args.phase == "pass") {
    runPass(options, shop);
  } else {
    for (size_t w = 0; w < bodies.size(); ++w) {
      const WindowAnswer answer = fetchWindow(shop, options.shop, kWindowStamp, kWindowStamp);
      ImportPass(options.database, options.import)
          .importWindow(answer.orders, kWindowStamp, answer.status);
    }
  }
  Results results;
  results["seconds"] = fixed(secondsSince(start));
  results["cpu_seconds"] = fixed(cpuSeconds() - cpuStart);
  results["peak_kb"] = std::to_string(peakResidentKb());
  results["summaries"] = std::to_string(scoped.env.summaries);
  results["created"] = std::to_string(scoped.env.created);
  results["present"] = std::to_string(scoped.env.present);
  results["system_error"] = scoped.env.systemError;
  results["ledger_warning"] = scoped.env.ledgerWarning;
  if (args.ledger) addLedgerResults(ledger, options.database, &results);
  writeResults(args.out, results);
  return 0;
}

void printPassTable(const std::vector<PassRow>& table) {
  std::printf("\n%9s %5s %6s %7s %6s %13s %12s %14s %13s %8s %16s %9s %9s\n", "R", "K", "ledger",
              "windows", "groups", "ledger groups", "pass proc s", "sqlite3 proc s", "pass/sqlite3",
              "pass s", "own runs proc s", "peak MB", "ledger s");
  bool agree = true;
  for (const PassRow& row : table) {
    agree = agree && row.agree;
    const std::string held = row.ledger ? std::to_string(row.ledgerGroups) : "-";
    const std::string ownRuns = row.perWindowCpu < 0 ? "-" : fixed(row.perWindowCpu, 3);
    const std::string ledgerSeconds = row.ledger ? fixed(row.ledgerSeconds, 3) : "-";
    std::printf("%9" PRIu64 " %5" PRIu64 " %6s %7d %6" PRIu64
                " %13s %12.3f %14.3f %13.2f %8.3f %16s %9.1f %9s\n",
                row.rows, row.orders, row.ledger ? "on" : "off", row.windows, row.groups,
                held.c_str(), row.passCpu, row.cliCpu, row.passCpu / row.cliCpu, row.passWall,
                ownRuns.c_str(), row.peakMb, ledgerSeconds.c_str());
  }
  std::printf("every window found every group present: %s\n", agree ? "yes" : "no");
}

}  // namespace orbiloge::bench

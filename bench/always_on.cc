#include "bench/always_on.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "bench/bench_data.h"
#include "bench/common.h"
#include "bench/phase_context.h"
#include "driver/polling.h"
#include "import/import_run.h"
#include "platform/schema.h"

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
  std::mt19937_64 rng(options.seed + rows * 31 + options.orders + 7);
  const auto start = Clock::now();
  Plan plan = makePlan(options.orders, rng);
  storeEveryGroup(plan);
  for (int w = 0; w < options.windows; ++w) {
    writeFile(windowDoc(files.prefix, w), windowDocument(plan, w, options.windows));
  }
  makeDatabase(options.schema, files.base, plan, rows, rng);
  flushToDisk(files.base);
  for (const Order& order : plan.orders) row.groups += order.groupShows.size();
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

Results passPhase(const PassFiles& files, const AlwaysOnOptions& options, const char* phase) {
  return runPhaseProcess({"--phase", phase, "--db", files.base, "--doc", files.prefix, "--out",
                          files.out, "--windows", std::to_string(options.windows)},
                         files.out)
      .results;
}

}  // namespace

PassRow measureAlwaysOn(const AlwaysOnOptions& options, uint64_t rows) {
  PassRow row;
  row.rows = rows;
  row.orders = options.orders;
  row.windows = options.windows;
  const PassFiles files = generatePass(options, rows, row);
  std::vector<double> passCpu, passWall, cliCpu, cliWall, perWindowCpu;
  for (int n = 0; n < options.repeat; ++n) {
    // The pass stores nothing, so every run reads the same database.
    const Results pass = passPhase(files, options, "pass");
    passCpu.push_back(number(pass, "cpu_seconds"));
    passWall.push_back(number(pass, "seconds"));
    row.peakMb = std::max(row.peakMb, number(pass, "peak_kb") / 1024.0);
    row.agree = passAgrees(pass, row, "pass") && row.agree;
    const CommandRun cli =
        runCommand({options.sqlite3, "-readonly", files.base, schema::kReserveKeyQuery});
    cliCpu.push_back(cli.cpuSeconds);
    cliWall.push_back(cli.seconds);
    const Results windows = passPhase(files, options, "windows");
    perWindowCpu.push_back(number(windows, "cpu_seconds"));
    row.agree = passAgrees(windows, row, "windows on their own") && row.agree;
    std::printf(
        "  run %d: pass %.3f s (processor %.3f s, peak %.1f MB); sqlite3 %.3f s (processor "
        "%.3f s); windows on their own: processor %.3f s\n",
        n + 1, number(pass, "seconds"), number(pass, "cpu_seconds"),
        number(pass, "peak_kb") / 1024.0, cli.seconds, cli.cpuSeconds,
        number(windows, "cpu_seconds"));
  }
  row.passCpu = median(passCpu);
  row.passWall = median(passWall);
  row.cliCpu = median(cliCpu);
  row.cliWall = median(cliWall);
  row.perWindowCpu = median(perWindowCpu);
  if (!options.keep) fs::remove_all(files.dir);
  return row;
}

int runPassPhase(const PhaseArgs& args) {
  std::vector<std::string> bodies;
  for (int w = 0; w < args.windows; ++w) bodies.push_back(readFile(windowDoc(args.doc, w)));
  ScopedBenchEnv scoped;
  DriverOptions options;
  options.database = databaseAt(args.db);
  options.daysBack = args.windows - 1;
  options.import.db = openOptions();
  size_t next = 0;
  // The shop: each window's answer, read by fetchWindow as a pass reads it.
  const ShopGet shop = [&bodies, &next](const HttpRequest&) {
    return HttpResult{true, 200, bodies[next++ % bodies.size()], ""};
  };
  const double cpuStart = cpuSeconds();
  const auto start = Clock::now();
  if (args.phase == "pass") {
    runPass(options, shop);
  } else {
    for (size_t w = 0; w < bodies.size(); ++w) {
      const WindowAnswer answer = fetchWindow(shop, options.shop, kWindowStamp, kWindowStamp);
      importOrders(answer.orders, options.database, kWindowStamp, answer.status, options.import);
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
  writeResults(args.out, results);
  return 0;
}

void printPassTable(const std::vector<PassRow>& table) {
  std::printf("\n%9s %5s %7s %6s %12s %14s %13s %8s %16s %9s\n", "R", "K", "windows", "groups",
              "pass proc s", "sqlite3 proc s", "pass/sqlite3", "pass s", "own runs proc s",
              "peak MB");
  bool agree = true;
  for (const PassRow& row : table) {
    agree = agree && row.agree;
    std::printf("%9" PRIu64 " %5" PRIu64 " %7d %6" PRIu64
                " %12.3f %14.3f %13.2f %8.3f %16.3f %9.1f\n",
                row.rows, row.orders, row.windows, row.groups, row.passCpu, row.cliCpu,
                row.passCpu / row.cliCpu, row.passWall, row.perWindowCpu, row.peakMb);
  }
  std::printf("every window found every group present: %s\n", agree ? "yes" : "no");
}

}  // namespace orbiloge::bench

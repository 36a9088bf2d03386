/*
 * Gives each measured phase process its shared tools: an environment that sorts the program's
 * output lines into the few facts the benchmark checks while handing clock, file and lock calls to
 * the real platform environment, plus helpers for database options, loading and walking the
 * answer, and reading this process's processor time and peak memory. ScopedBenchEnv installs that
 * environment for its own lifetime, so it must exist before the program code whose output is to be
 * captured runs.
 */
#include "bench/phase_context.h"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "bench/common.h"
#include "driver/settings.h"
#include "import/grouping.h"
#include "import/reservation_writer.h"
#include "platform/console.h"
#include "platform/schema.h"

namespace orbiloge::bench {

BenchEnv::BenchEnv() : real_(newPlatformEnv()) {}

void BenchEnv::writeOut(std::string_view text) {
  // rfind from position 0 matches only at the start, so this is a prefix test. Each summary line
  // replaces the kept one, and when both markers are present the number after each is added to
  // created and present, so two summaries of 3 and then 5 created rows give created 8.
  if (text.rfind("INFO[", 0) == 0) {
    summary.assign(text);
    ++summaries;
    // "... Ajoutées dans Corvala; C, Déjà présented dans Corvala: P, total: T"
    const std::string_view createdAfter = "Ajoutées dans Corvala; ";
    const std::string_view presentAfter = "Déjà présented dans Corvala: ";
    const size_t c = summary.find(createdAfter);
    const size_t p = summary.find(presentAfter);
    if (c != std::string::npos && p != std::string::npos) {
      // strtoull reads the digits right after the marker and stops at the following comma. A line
      // missing either marker still counts in summaries but adds nothing.
      created += std::strtoull(summary.c_str() + c + createdAfter.size(), nullptr, 10);
      present += std::strtoull(summary.c_str() + p + presentAfter.size(), nullptr, 10);
    }
  } else if (text.rfind("WARNING: registre", 0) == 0 ||
             text.find("n'est plus dans reserve") != std::string_view::npos ||
             text.find("base remplacée") != std::string_view::npos) {
    ledgerWarning.assign(text);
  } else if (text.find("SYSTEM ERROR") != std::string_view::npos) {
    // This is tested before the plain ERROR branch, so a SYSTEM ERROR line is kept here and not
    // counted in errorLines. Lines that match no branch are dropped.
    systemError.assign(text);
  } else if (text.find("ERROR") != std::string_view::npos) {
    ++errorLines;
  }
}

ScopedBenchEnv::ScopedBenchEnv() { setEnvForTesting(&env); }

ScopedBenchEnv::~ScopedBenchEnv() { setEnvForTesting(nullptr); }

DbOpenOptions openOptions() {
  DbOpenOptions options;
  options.busyTimeoutMs = Settings{}.busyTimeoutMs;
  if (const char* password = std::getenv("ORBILOGE_DB_PASSWORD")) options.password = password;
  return options;
}

DatabaseArgument databaseAt(const std::string& path) {
  std::string problem;
  const std::optional<DatabaseArgument> database = parseDatabaseArgument(path, &problem);
  if (!database) fail(problem);
  return *database;
}

WindowOrders loadAnswer(const std::string& path) {
  WindowOrders answer = readWindowOrders(readFile(path));
  // A negative count is taken to mean a document that did not parse.
  if (answer.count < 0) fail("the order document does not parse");
  return answer;
}

size_t walkDocument(const WindowOrders& answer) {
  size_t groups = 0;
  // The walk uses the current local time and an empty report. The callback sums each walked
  // order's groups, so orders with 2 and 3 groups give 5.
  walkOrders(answer, localNow(), ImportReport{},
             [&groups](const WalkedOrder& walked) { groups += walked.groups.size(); });
  return groups;
}

std::vector<std::string> writtenColumns() {
  // The columns of the writer's own row, whatever it holds.
  const std::optional<ReserveRow> row =
      reserveRow(1, 0, OrderRecord{}, 1, GroupPricing{}, ColumnLimits{}, OleDate{}, ImportReport{});
  std::vector<std::string> columns;
  for (const auto& field : row->fields) columns.push_back(field.first);
  return columns;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // For example, tv_sec 2 and tv_usec 500000 give 2.5 seconds.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The VmHWM value is in kB, and strtol skips the blanks after the six-character prefix. An
    // unreadable file or a missing line falls through to -1.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace orbiloge::bench

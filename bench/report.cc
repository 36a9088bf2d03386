#include "bench/report.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "bench/common.h"

namespace orbiloge::bench {
namespace {

// ", <failure>" after `lead` when the phase reported one, else nothing: the
// two pieces a "%s%s" pair prints.
std::pair<const char*, std::string> failureNote(const Results& results, const char* lead) {
  const std::string failure = text(results, "system_error");
  return {failure.empty() ? "" : lead, failure};
}

}  // namespace

void printStart(const std::string& workDir, int repeat) {
  std::printf(
      "orbiloge_bench: import at box-office scale (work folder %s, %d run(s) of (a) and "
      "(c) per size, median kept)\n",
      workDir.c_str(), repeat);
}

void printGenerated(uint64_t rows, uint64_t orders, double seconds, const std::string& base,
                    uint64_t planGroups, size_t presentKeys, const std::string& doc) {
  std::printf("\nR=%" PRIu64 " K=%" PRIu64 ": generated in %.1f s: %s (%.0f MB), %" PRIu64
              " groups, %zu of the orders' rows stored before the run, answer %s (%.1f MB)\n",
              rows, orders, seconds, base.c_str(),
              static_cast<double>(std::filesystem::file_size(base)) / 1e6, planGroups, presentKeys,
              doc.c_str(), static_cast<double>(std::filesystem::file_size(doc)) / 1e6);
}

void printWalk(const Results& walk) {
  std::printf("  parse+walk: %.4f s (median of 5, min %.4f), %s groups\n", number(walk, "seconds"),
              number(walk, "min_seconds"), text(walk, "groups").c_str());
}

void printImportRun(int n, const PhaseRun& run, bool ledger) {
  const auto [lead, failure] = failureNote(run.results, ", ");
  std::printf(
      "  (a)%s run %d: %.3f s (processor %.3f s), peak %.1f MB (VmHWM; wait4 "
      "ru_maxrss %.1f MB), %s error lines%s%s\n",
      ledger ? " with the ledger," : "", n, number(run.results, "seconds"),
      number(run.results, "cpu_seconds"), number(run.results, "peak_kb") / 1024.0,
      static_cast<double>(run.maxrssKb) / 1024.0, text(run.results, "error_lines").c_str(), lead,
      failure.c_str());
  if (ledger) {
    std::printf(
        "      ledger: %.3f s in its calls; %s groups written in %s transaction(s), %s other "
        "write(s); it holds %s groups\n",
        number(run.results, "ledger_seconds"), text(run.results, "ledger_written").c_str(),
        text(run.results, "ledger_transactions").c_str(),
        text(run.results, "ledger_other_writes").c_str(),
        text(run.results, "ledger_groups").c_str());
  }
}

void printFloorRun(int n, const Results& floor) {
  std::printf(
      "  (c) run %d: %.3f s (processor %.3f s): %s keys read in %.3f s, %s rows "
      "inserted, peak %.1f MB\n",
      n, number(floor, "seconds"), number(floor, "cpu_seconds"), text(floor, "keys").c_str(),
      number(floor, "key_seconds"), text(floor, "inserts").c_str(),
      number(floor, "peak_kb") / 1024.0);
}

void printImportSummary(const std::string& summary, bool ledger) {
  std::printf("  (a)%s summary: %s\n", ledger ? " with the ledger" : "", summary.c_str());
}

void printReference(const Results& reference, double budgetSeconds) {
  if (text(reference, "estimated") == "1") {
    std::printf(
        "  (b) ESTIMATED: a full run would take about %.0f s (one full read of "
        "reserve %.3f s x %s groups > budget %.0f s); %s groups read in full, spread "
        "over the run (mean %.3f s each), the others answered from the same keys "
        "held in memory; full reads and in-memory answers disagree on %s groups\n",
        number(reference, "seconds"), number(reference, "first_read_seconds"),
        text(reference, "checked").c_str(), budgetSeconds, text(reference, "full_reads").c_str(),
        number(reference, "full_read_mean"), text(reference, "disagreements").c_str());
  } else {
    std::printf(
        "  (b) measured: %.3f s, %s groups each reading reserve in full (%.4f s "
        "per group)\n",
        number(reference, "seconds"), text(reference, "checked").c_str(),
        number(reference, "full_read_mean"));
  }
  const auto [lead, failure] = failureNote(reference, ", failure: ");
  std::printf("  (b) %s groups checked: %s created, %s already present; peak %.1f MB%s%s\n",
              text(reference, "checked").c_str(), text(reference, "created").c_str(),
              text(reference, "present").c_str(), number(reference, "peak_kb") / 1024.0, lead,
              failure.c_str());
}

void printMismatches(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) std::printf("  MISMATCH: %s\n", problem.c_str());
}

void printTable(const std::vector<TableRow>& table, double budgetSeconds, bool allAgree) {
  std::printf("\n%9s %6s %6s %9s %12s %9s %8s %9s %12s %13s %11s %11s %9s\n", "R", "K", "ledger",
              "(a) s", "(b) s", "(c) s", "(a)/(c)", "(b)/(a)", "(a) peak MB", "parse+walk s",
              "(a) proc s", "(c) proc s", "ledger s");
  bool estimated = false;
  for (const TableRow& row : table) {
    estimated = estimated || row.bEstimated;
    const std::string mark = row.bEstimated ? "~" : "";
    const std::string b = mark + fixed(row.b, 2);
    const std::string ratio = mark + fixed(row.b / row.a, 0);
    const std::string ledgerSeconds = row.ledger ? fixed(row.ledgerSeconds, 3) : "-";
    std::printf("%9" PRIu64 " %6" PRIu64
                " %6s %9.3f %12s %9.3f %8.2f %9s %12.1f %13.4f %11.3f %11.3f %9s\n",
                row.rows, row.orders, row.ledger ? "on" : "off", row.a, b.c_str(), row.c,
                row.a / row.c, ratio.c_str(), row.peakMb, row.walk, row.aCpu, row.cCpu,
                ledgerSeconds.c_str());
  }
  if (estimated) {
    std::printf(
        "~ estimated from a sample of groups read in full: a full run of (b) would "
        "take more than %.0f s\n",
        budgetSeconds);
  }
  std::printf("presence answers agree: %s\n", allAgree ? "yes" : "no");
}

}  // namespace orbiloge::bench

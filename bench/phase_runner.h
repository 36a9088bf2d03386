// The multi-process harness. Every measured phase runs in a process of its
// own (fork + exec of this program with "--phase NAME ..."), so that its peak
// memory is its own and not masked by what the generator or another phase
// left behind. The phase writes its results to a file, as "name value" lines,
// and the driver reads them back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orbiloge::bench {

// A phase's results by name. Values are one line: writeResults turns any
// line break into a blank.
using Results = std::map<std::string, std::string>;

void writeResults(const std::string& path, const Results& results);
Results readResults(const std::string& path);

// The named result as a number; -1 when absent.
double number(const Results& results, const std::string& name);
// The named result as text; empty when absent.
std::string text(const Results& results, const std::string& name);

// What a phase process is told on its command line.
struct PhaseArgs {
  std::string phase;    // walk, import, floor, reference, pass or windows
  std::string db;       // the database the phase works on
  std::string doc;      // the shop's answer; pass, windows: the answers' common prefix
  std::string out;      // where its results go
  std::string source;   // floor: the database the import left
  std::string answers;  // reference: where its presence answers go
  uint64_t baseRows = 0;
  double budgetSeconds = 600;
  double sampleSeconds = 60;
  int repeat = 5;
  int windows = 8;  // pass, windows: the windows of the pass
  // import, pass: with the ledger beside the database, opened and closed as
  // the program's pass does (bench_ledger.h)
  bool ledger = false;
};

// Reads "--phase NAME --db PATH ..." pairs; fails on an unknown name.
PhaseArgs parsePhaseArgs(int argc, char** argv);

struct PhaseRun {
  Results results;
  long maxrssKb = 0;  // wait4's view, for comparison with the process's own VmHWM
};

// Runs this program again with `args` (starting "--phase", NAME), waits for
// it and returns the results it wrote to `out`. Fails when the phase does not
// exit with status 0.
PhaseRun runPhaseProcess(const std::vector<std::string>& args, const std::string& out);

// What a command run by runCommand cost.
struct CommandRun {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // processor time, user and system, from wait4
};

// Runs the program `args[0]` (looked up on PATH) with `args`, its standard
// output discarded, and waits for it. Fails when it cannot be started or
// does not exit with status 0.
CommandRun runCommand(const std::vector<std::string>& args);

// Writes the file and its folder's entry through to the disk.
void flushToDisk(const std::string& path);

// A copy of the generated database, written through to the disk before any
// phase starts: otherwise the phase's first commit would pay for flushing the
// whole fresh copy, which has nothing to do with the import.
void freshCopy(const std::string& from, const std::string& to);

}  // namespace orbiloge::bench

/*
 * Runs benchmark phases and outside commands as child processes and carries results between
 * processes as text files. runPhaseProcess re-executes this very program with "--phase NAME" pairs
 * of the form parsePhaseArgs reads, then reads back the Results the phase wrote with writeResults
 * once its exit status is checked. runCommand times an external program and takes its processor
 * time from wait4. flushToDisk and freshCopy push a database copy to stable storage so that a
 * later phase does not pay for it.
 */
#include "bench/phase_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "bench/common.h"

namespace orbiloge::bench {
namespace {

namespace fs = std::filesystem;

std::string selfPath() {
  std::error_code error;
  // /proc/self/exe gives the running executable regardless of argv[0] or the working folder.
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) fail("cannot find this program's path");
  return path.string();
}

}  // namespace

void writeResults(const std::string& path, const Results& results) {
  std::string text;
  for (const auto& [name, value] : results) {
    // Line breaks become blanks so each value stays on its one "name value" line; "a\nb" is
    // written as "a b".
    std::string flat = value;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    text += name + " " + flat + "\n";
  }
  writeFile(path, text);
}

Results readResults(const std::string& path) {
  Results results;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The split happens at the first blank only, so a value may hold blanks. A line with no blank
    // gives an empty value, and a repeated name keeps its last value. A missing file yields an
    // empty map.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      results[line] = "";
    } else {
      results[line.substr(0, blank)] = line.substr(blank + 1);
    }
  }
  return results;
}

double number(const Results& results, const std::string& name) {
  auto it = results.find(name);
  // strtod returns 0 for text that is not a number, so -1 marks only absence.
  return it == results.end() ? -1 : std::strtod(it->second.c_str(), nullptr);
}

std::string text(const Results& results, const std::string& name) {
  auto it = results.find(name);
  return it == results.end() ? std::string() : it->second;
}

PhaseArgs parsePhaseArgs(int argc, char** argv) {
  PhaseArgs args;
  const std::map<std::string, std::string*> texts = {
      {"--phase", &args.phase}, {"--db", &args.db},         {"--doc", &args.doc},
      {"--out", &args.out},     {"--source", &args.source}, {"--answers", &args.answers}};
  std::map<std::string, std::optional<std::string>> numbers = {
      {"--base-rows", {}}, {"--budget", {}},  {"--sample", {}},
      {"--repeat", {}},    {"--windows", {}}, {"--ledger", {}}};
  // Arguments are read in pairs from index 1. A trailing name without a value is ignored; with
  // argc 4 the pairs are (1,2) and index 3 is dropped.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (const auto textField = texts.find(name); textField != texts.end()) {
      *textField->second = argv[i + 1];
    } else if (const auto numberField = numbers.find(name); numberField != numbers.end()) {
      numberField->second = argv[i + 1];
    } else {
      fail("unknown phase argument " + name);
    }
  }
  if (const auto& value = numbers["--base-rows"]) {
    args.baseRows = std::strtoull(value->c_str(), nullptr, 10);
  }
  if (const auto& value = numbers["--budget"]) {
    args.budgetSeconds = std::strtod(value->c_str(), nullptr);
  }
  if (const auto& value = numbers["--sample"]) {
    args.sampleSeconds = std::strtod(value->c_str(), nullptr);
  }
  // atoi gives 0 for non-numeric text. The ledger is on only for the exact text "1".
  if (const auto& value = numbers["--repeat"]) args.repeat = std::atoi(value->c_str());
  if (const auto& value = numbers["--windows"]) args.windows = std::atoi(value->c_str());
  if (const auto& value = numbers["--ledger"]) args.ledger = *value == "1";
  return args;
}

PhaseRun runPhaseProcess(const std::vector<std::string>& args, const std::string& out) {
  // The old results file is removed so that a stale file from an earlier run cannot be read back
  // as this run's.
  fs::remove(out);
  // Flushing before fork keeps the parent's pending output ahead of anything the child prints.
  std::fflush(stdout);
  std::fflush(stderr);
  // The path is resolved once per process and reused by later calls.
  static const std::string self = selfPath();
  const pid_t child = fork();
  if (child < 0) fail("fork failed");
  if (child == 0) {
    std::vector<char*> argv;
    // argv[0] is this program, so args[0] is "--phase" and args[1] the phase name used in the
    // failure message.
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) fail("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status, not the exit code; on Linux a child exiting with 1 is reported
    // as 256.
    fail("phase " + args[1] + " failed with status " + std::to_string(status));
  }
  PhaseRun run;
  run.results = readResults(out);
  run.maxrssKb = usage.ru_maxrss;
  return run;
}

CommandRun runCommand(const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) fail("fork failed");
  if (child == 0) {
    // Only standard output is discarded, so standard error still reaches the terminal. Exit 126
    // means the redirect failed and 127 means execvp failed; both reach the parent's failure
    // branch.
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) fail("wait4 failed");
  CommandRun run;
  // Wall time is taken before the status check and includes fork and exec.
  run.seconds = secondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(args[0] + " failed with status " + std::to_string(status));
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

void flushToDisk(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0 || fsync(file) != 0) fail("cannot flush " + path);
  close(file);
  // Syncing the folder makes the file's directory entry durable too. Failures to open or sync the
  // folder are ignored.
  const int folder = open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

void freshCopy(const std::string& from, const std::string& to) {
  // Any leftover "-journal" file beside the destination is removed so that none sits next to the
  // fresh copy.
  fs::remove(to + "-journal");
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  flushToDisk(to);
}

}  // namespace orbiloge::bench

#include "driver/polling.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "driver/command_line.h"
#include "driver/database_start.h"
#include "driver/ledger_keeper.h"
#include "driver/reimport.h"
#include "driver/settings.h"
#include "driver/setup_check.h"
#include "driver/status_report.h"
#include "feed/window_stamp.h"
#include "platform/box_office_db.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/log_file.h"
#include "platform/ole_date.h"
#include "platform/reasons.h"
#include "platform/settings_file.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kBanner[] = "Orbiloge 1.001\n";
constexpr char kUsage[] =
    "Usage:\norbiloge <chemin d'accès au fichier mdb>,<nb de jours passés pour la recherche des "
    "commandes>,<durée d'attente entre 2 recherches en ms> [<verbose>]\n";
constexpr char kMissingShopHost[] =
    "ERROR: le réglage ORBILOGE_SHOP_HOST (adresse du site de la boutique) est absent\n";
constexpr char kStopping[] = "INFO: Orbiloge s'arrête, code de sortie %d\n";
constexpr char kShortWait[] =
    "WARNING: %d ms d'attente entre deux passages : la boutique sera interrogée presque sans "
    "pause ; une attente de 300000 ms (5 minutes) est l'usage\n";
constexpr char kLogNotOpened[] = "ERROR: fichier journal [%s] impossible à ouvrir: %s\n";
constexpr char kLogRenamed[] = "INFO: fichier journal précédent renommé en %s\n";
constexpr char kLogNotRenamed[] =
    "WARNING: fichier journal [%s] : renommage impossible (%s) ; nouvel essai au prochain "
    "passage\n";
// Below this wait between passes an endless cycle asks the shop nearly
// without pause, a slip (seconds typed for milliseconds, days and wait
// swapped) the run says before its first pass.
constexpr uint32_t kShortestUsualWaitMs = 60000;

// The log file lives as long as the run: a run that returns (a test, or the
// end of ORBILOGE_PASSES) leaves no file open behind it.
struct LogFileScope {
  ~LogFileScope() { stopLogFile(); }
};

// Opens the log file of the settings, so that the banner is its first line,
// then prints the banner, and after it why the file could not be opened;
// gives that reason (empty when it opened), which the setup check counts.
std::string openLogThenPrintBanner(const std::string& path) {
  std::string problem;
  const bool opened = startLogFile(path, &problem);
  writeText(kBanner);
  if (opened) return {};
  problem = frenchReason(problem);
  writeColoured(kAttrError, format(kLogNotOpened, path.c_str(), problem.c_str()));
  return problem;
}

// Keeps the log file within ORBILOGE_LOG_MAX, before each pass of the copy
// that imports: a setup check or another command run beside it never
// renames the file under it. A rename that fails is said once, until one
// succeeds, and tried again at every pass.
void keepLogSmall(int64_t maxBytes, bool* renameFailureSaid) {
  const LogRotation rotation = rotateLogFile(maxBytes);
  switch (rotation.step) {
    case LogRotationStep::kNone:
      return;
    case LogRotationStep::kRotated:
      *renameFailureSaid = false;
      writeText(format(kLogRenamed, rotation.renamedTo.c_str()));
      return;
    case LogRotationStep::kRenameFailed:
      if (*renameFailureSaid) return;
      *renameFailureSaid = true;
      writeColoured(kAttrWarning, format(kLogNotRenamed, rotation.path.c_str(),
                                         frenchReason(rotation.reason).c_str()));
      return;
    case LogRotationStep::kReopenFailed:
      writeColoured(kAttrError, format(kLogNotOpened, rotation.path.c_str(),
                                       frenchReason(rotation.reason).c_str()));
      return;
  }
}

// Whether every setting given was understood; prints each that was not.
bool settingsUnderstood(const Settings& settings) {
  for (const SettingError& error : settings.errors) {
    writeColoured(kAttrError, "ERROR: " + settingErrorText(error) + "\n");
  }
  return settings.errors.empty();
}

// Whether the shop setting names a shop the cycle can ask; prints why not.
// Blanks or a lone "/" name no shop either.
bool shopSettingUsable(const ShopAddress& shop) {
  if (shop.fault == ShopSettingFault::kNone) return true;
  writeColoured(kAttrError, shop.fault == ShopSettingFault::kMissing
                                ? std::string(kMissingShopHost)
                                : "ERROR: " + shop.problem + "\n");
  return false;
}

// Says a short wait of an endless cycle; a counted run (ORBILOGE_PASSES, as
// tests and demonstrations use) may wait as little as it likes.
void warnOfShortWait(uint32_t waitMilliseconds, const Settings& settings) {
  if (settings.passes || waitMilliseconds >= kShortestUsualWaitMs) return;
  writeColoured(kAttrWarning, format(kShortWait, static_cast<int>(waitMilliseconds)));
}

// The cycle's options from the command line and the settings.
DriverOptions driverOptions(DatabaseArgument database, const CommandLine& line,
                            const Settings& settings, const DbOpener& open) {
  DriverOptions options;
  options.database = std::move(database);
  options.daysBack = line.daysBack;
  options.waitMilliseconds = line.waitMilliseconds;
  options.shop = shopOptions(settings);
  options.import.db = dbOpenOptions(settings);
  options.import.dryRun = settings.dryRun;
  options.import.verbose = line.verbose;
  options.import.open = open;
  return options;
}

}  // namespace

DatabaseStart runPass(const DriverOptions& options, const ShopGet& get,
                      const WindowGate& beforeWindow, LedgerView* ledger) {
  writeText("En cours...\n");
  const OleDate now = localNow();
  const double n = static_cast<double>(options.daysBack);
  OleDate cursor = minusDays(now, n);
  // N + 1 windows, counted in 32-bit two's complement on purpose: the largest
  // N wraps to a negative count and the pass makes no window, as every
  // negative N does. The wrap is done on unsigned values, where it is defined.
  const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(options.daysBack) + 1u);
  ImportPass pass(options.database, options.import, ledger);
  for (int32_t i = 0; i < count; ++i) {
    if (beforeWindow) {
      const DatabaseStart gate = beforeWindow();
      if (gate.step == DatabaseStep::kStop) return gate;
      if (gate.step == DatabaseStep::kWaiting) {
        writeText("FAIT : attente\n");
        return gate;
      }
      // The keys and shows read so far are the old file's.
      if (gate.newFiles) pass = ImportPass(options.database, options.import, ledger);
    }
    const std::string start = windowStamp(cursor);
    cursor = plusDays(cursor, n);
    const std::string end = windowStamp(cursor);
    WindowAnswer answer = fetchWindow(get, options.shop, start, end);
    const std::string failure = windowFailureLine(answer, start);
    if (!failure.empty()) {
      // Nothing to import; the next window is fetched regardless.
      writeColoured(kAttrError, failure);
      pass.windowUnanswered(start, failure);
      continue;
    }
    if (!answer.decodeFailure.empty()) {
      // As an import run that fails prints its failure: the window is asked
      // again on the next pass.
      const std::string line = format("SYSTEM ERROR[%s]\n", answer.decodeFailure.c_str());
      writeColoured(kAttrSystemError, line);
      pass.windowUnanswered(start, line);
      continue;
    }
    pass.importWindow(answer.orders, start, answer.status);
  }
  pass.finish();
  writeText("FAIT : attente\n");
  return {DatabaseStep::kReady, 0};
}

namespace {

// Everything runProgram does after the banner, up to its exit status.
int runAfterBanner(const CommandLine& line, const Settings& settings, const ShopGet& get,
                   const DbOpener& open, const LedgerOpener& openLedgerFile,
                   const std::string& logProblem) {
  if (line.mode == CommandLine::Mode::kStatus) {
    return runStatusReport(line, settings, openLedgerFile);
  }
  if (line.mode == CommandLine::Mode::kCheck) {
    return runSetupCheck(line.databasePath, settings, open, get, logProblem);
  }
  if (line.mode == CommandLine::Mode::kReimport) {
    return runReimport(line, settings, openLedgerFile);
  }
  if (line.mode == CommandLine::Mode::kUsage) {
    if (!line.error.empty()) writeColoured(kAttrError, line.error);
    writeText(kUsage);
    env().waitForKey();
    return -1;
  }
  if (!settingsUnderstood(settings) || !shopSettingUsable(settings.shop)) return 1;
  std::string problem;
  std::optional<DatabaseArgument> database = parseDatabaseArgument(line.databasePath, &problem);
  if (!database) {
    writeColoured(kAttrError, "ERROR: " + problem + "\n");
    return 1;
  }
  warnOfShortWait(line.waitMilliseconds, settings);
  DriverOptions options = driverOptions(std::move(*database), line, settings, open);
  // The locks are checked again before every window: names that now give
  // other files (a restore) are locked afresh before anything is written.
  // The ledger belongs to the file: new files, new ledger.
  LedgerKeeper ledger;
  ledger.open = openLedgerFile ? openLedgerFile : LedgerOpener(openLedger);
  const WindowGate recheck = [&options, &settings, &ledger] {
    const DatabaseStart start = recheckDatabase(&options.database, settings);
    if (start.newFiles) openPassLedger(&ledger, options.database, settings);
    return start;
  };
  // A reserve row read in part is named once for as long as the program runs.
  std::set<PartlyReadRow> namedPartlyRead;
  options.import.namedPartlyRead = &namedPartlyRead;
  bool ready = false;
  bool logRenameFailureSaid = false;
  for (int64_t pass = 1;; ++pass) {
    keepLogSmall(settings.logMaxBytes, &logRenameFailureSaid);
    DatabaseStart start = ready ? recheck() : startOnDatabase(&options.database, settings);
    if (start.step == DatabaseStep::kReady) {
      const int64_t started = env().unixSeconds();
      openPassLedger(&ledger, options.database, settings);
      sayDailySummary(&ledger);
      start = runPass(options, get, recheck, &ledger.view);
      closePassLedger(&ledger, started, options.waitMilliseconds);
    }
    if (start.step == DatabaseStep::kStop) return start.exitStatus;
    ready = start.step == DatabaseStep::kReady;
    if (settings.passes && pass >= *settings.passes) return 0;
    env().sleepMilliseconds(options.waitMilliseconds);
  }
}

}  // namespace

int runProgram(int argc, char** argv, const ShopGet& get, const DbOpener& open,
               const LedgerOpener& openLedgerFile) {
  const Settings settings = readSettings();
  env().chooseColour(settings.colour);
  const CommandLine line = readCommandLine(argc, argv);
  LogFileScope logScope;
  // The status report is for the one who asks, often from another PC: the
  // log file stays the running copy's.
  std::string logProblem;
  if (line.mode == CommandLine::Mode::kStatus) {
    writeText(kBanner);
  } else {
    logProblem = openLogThenPrintBanner(settings.logFile);
  }
  reportSettingsFileProblems(settings.file);
  const int status = runAfterBanner(line, settings, get, open, openLedgerFile, logProblem);
  // The last line of every run that returns, in the log file too: an
  // unattended program that stopped says so, and why, where it is looked for.
  writeText(format(kStopping, status));
  return status;
}

}  // namespace orbiloge

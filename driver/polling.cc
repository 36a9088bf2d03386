#include "driver/polling.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "driver/access_setup.h"
#include "driver/instance_lock.h"
#include "platform/ole_date.h"
#include "driver/setup_check.h"
#include "feed/orders_client.h"
#include "import/import_run.h"
#include "platform/box_office_db.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/log_file.h"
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
constexpr char kAlreadyRunning[] =
    "ERROR: Orbiloge tourne déjà pour la base [%s] ; cette copie s'arrête\n";

// The number of passes before the program ends by itself, or nothing for the
// endless cycle. Only a plain positive whole number counts: anything else,
// like an unset setting, leaves the program running until it is stopped.
std::optional<int64_t> passLimit() {
  const std::optional<std::string> text = env().setting("ORBILOGE_PASSES");
  if (!text || text->empty()) return std::nullopt;
  int64_t passes = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  const auto [end, error] = std::from_chars(first, last, passes);
  if (error != std::errc() || end != last || passes <= 0) return std::nullopt;
  return passes;
}

// The sleep after a pass. The third argument is converted afresh each time.
// The platform's sleep takes an unsigned 32-bit count in which 0xFFFFFFFF
// means "for ever", so a negative number taken as it is would either hang the
// program for good or sleep for weeks: a negative wait is treated as 0 and the
// next pass starts at once. Positive values never exceed INT32_MAX, so they
// can never reach the endless value.
uint32_t waitMilliseconds(const DriverOptions& options) {
  const int32_t wait = clampedLeadingInt(options.waitArgument);
  return wait < 0 ? 0u : static_cast<uint32_t>(wait);
}

// The log file lives as long as the run: a run that returns (a test, or the
// end of ORBILOGE_PASSES) leaves no file open behind it.
struct LogFileScope {
  ~LogFileScope() { stopLogFile(); }
};

}  // namespace

void runPass(const DriverOptions& options) { runPass(options, fetchWindow); }

void runPass(const DriverOptions& options, FetchWindowFn fetch) {
  writeText("En cours...\n");
  const OleDate now = localNow();
  const double n = static_cast<double>(options.daysBack);
  OleDate cursor = minusDays(now, n);
  // N + 1 windows, counted in 32-bit two's complement on purpose: the largest
  // N wraps to a negative count and the pass makes no window, as every
  // negative N does. The wrap is done on unsigned values, where it is defined.
  const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(options.daysBack) + 1u);
  for (int32_t i = 0; i < count; ++i) {
    const std::string start = windowStamp(cursor);
    cursor = plusDays(cursor, n);
    const std::string end = windowStamp(cursor);
    // The result only says whether an answer came; the client has already
    // reported a failure, and the next window is fetched regardless.
    (void)fetch(start, end, options.databasePath);
  }
  writeText("FAIT : attente\n");
}

int runProgram(int argc, char** argv) { return runProgram(argc, argv, fetchWindow); }

int runProgram(int argc, char** argv, FetchWindowFn fetch) {
  LogFileScope logScope;
  std::string logProblem;
  const bool logOpened = startLogFile(&logProblem);
  writeText(kBanner);
  if (!logOpened) {
    const std::string path = env().setting("ORBILOGE_LOG_FILE").value_or("");
    writeColoured(kAttrError, format("ERROR: fichier journal [%s] impossible à ouvrir: %s\n",
                                     path.c_str(), logProblem.c_str()));
  }
  reportSettingsFileProblems();
  if (argc == 3 && std::string_view(argv[1]) == "--check") return runSetupCheck(argv[2]);
  if (argc < 4) {
    writeText(kUsage);
    env().waitForKey();
    return -1;
  }
  // Exactly four arguments after the program name; the fourth's text is
  // never looked at.
  verboseMode = argc == 5;

  DriverOptions options;
  options.databasePath = argv[1];
  options.daysBack = clampedLeadingInt(argv[2]);
  options.waitArgument = argv[3];
  options.verbose = verboseMode;

  const std::string shopProblem = shopSettingProblem();
  if (!shopProblem.empty()) {
    writeColoured(kAttrError, "ERROR: " + shopProblem + "\n");
    return 1;
  }
  // Blanks or a lone "/" name no shop either.
  if (shopBaseUrl().empty()) {
    writeColoured(kAttrError, kMissingShopHost);
    return 1;
  }

  // The Access driver is found once, before the first pass, from the drivers
  // installed alone; every run still opens the file afresh.
  if (isAccessPath(options.databasePath) && !setUpAccessDriver(options.databasePath)) return 1;

  // The presence check reads the keys of `reserve` once per import run, so a
  // second copy polling the same database would store the same groups again.
  // The lock is held until the process ends.
  if (!takeInstanceLock(options.databasePath, dryRunSetting())) {
    writeColoured(kAttrError,
                  format(kAlreadyRunning, printableDatabase(options.databasePath).c_str()));
    return 3;
  }

  // On Windows the application framework (MFC) has to be initialised before
  // the database classes can be used. This build reaches the database and the
  // console through plain libraries that need no start-up, so there is no
  // initialisation step and nothing that can fail here.

  const std::optional<int64_t> passes = passLimit();
  for (int64_t pass = 1;; ++pass) {
    runPass(options, fetch);
    if (passes && pass >= *passes) return 0;
    env().sleepMilliseconds(waitMilliseconds(options));
  }
}

}  // namespace orbiloge

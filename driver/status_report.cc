#include "driver/status_report.h"

#include <exception>
#include <optional>
#include <string>

#include "driver/staff_waiting.h"
#include "import/ledger_view.h"
#include "import/order_problems.h"
#include "import/reservation_writer.h"
#include "platform/console.h"
#include "platform/database_argument.h"
#include "platform/env.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kNoLedger[] =
    "ERROR: pas de registre [%s] : Orbiloge n'a encore rien enregistré pour cette base, ou ce "
    "n'est pas le chemin que la tâche utilise\n";
constexpr char kUnreadable[] = "ERROR: registre [%s] illisible : %s\n";
constexpr char kNoFile[] =
    "ERROR: pas de registre pour [%s] : la chaîne ODBC ne nomme pas de fichier\n";
// How many days before today the rows written are listed.
constexpr int kDaysListed = 7;

void printLastPass(const LedgerPass& pass) {
  if (pass.started == 0) {
    writeText("Dernier passage : aucun\n");
    return;
  }
  writeText(format("Dernier passage : commencé le %s, fini le %s\n",
                   localTimeText(pass.started).c_str(), localTimeText(pass.ended).c_str()));
  for (const LedgerWindow& window : pass.windows) {
    if (window.answered) {
      writeText(format("  fenêtre %s : %d commande(s), %d réservation(s) écrite(s)\n",
                       window.start.c_str(), window.orders, window.written));
    } else {
      writeColoured(kAttrError, format("  fenêtre %s : en échec : %s\n", window.start.c_str(),
                                       window.failure.c_str()));
    }
  }
}

// A copy that ended its last pass within twice its wait (and a minute for
// the pass itself) seems to run; nothing is probed.
void printRunning(const LedgerPass& pass, int64_t now) {
  if (pass.started == 0) return;
  const int64_t waitSeconds = pass.waitMs / 1000;
  const int64_t since = now - pass.ended;
  if (since <= 2 * waitSeconds + 60) {
    writeColoured(kAttrCreated,
                  format("Une copie d'Orbiloge semble tourner : dernier passage fini il y a %d "
                         "minute(s), un passage toutes les %d minute(s)\n",
                         static_cast<int>(since / 60), static_cast<int>(waitSeconds / 60)));
  } else {
    writeColoured(kAttrWarning,
                  format("Aucune copie d'Orbiloge ne semble tourner : dernier passage fini le "
                         "%s ; vérifier la tâche planifiée\n",
                         localTimeText(pass.ended).c_str()));
  }
}

void printWritten(const LedgerJournal& journal, int32_t firstDay) {
  int count = 0;
  for (const LedgerWrite& write : journal.written) count += localDayOf(write.writtenAt) >= firstDay;
  writeText(format("Réservations écrites depuis le %s : %d\n", dayText(firstDay).c_str(), count));
  for (const LedgerWrite& write : journal.written) {
    if (localDayOf(write.writtenAt) < firstDay) continue;
    writeText(format("  %s : commande %u, séance du %s, spectacle %d, %d place(s), %s\n",
                     localTimeText(write.writtenAt).c_str(), write.orderNumber,
                     performanceText(write.performance).c_str(), write.showId, write.seats,
                     amountText(Currency{write.amount}).c_str()));
  }
}

// Each line of a staff line that may hold several.
void printStaffLines(const std::string& lines) {
  size_t start = 0;
  while (start <= lines.size()) {
    const size_t end = lines.find('\n', start);
    const std::string line = lines.substr(start, end == std::string::npos ? end : end - start);
    writeColoured(kAttrWarning, "  " + line + "\n");
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void printWaiting(const StaffWaiting& waiting, const std::string& reimportName) {
  if (waiting.empty()) {
    writeColoured(kAttrCreated, "Rien n'attend la billetterie\n");
    return;
  }
  if (!waiting.removed.empty() || !waiting.items.empty()) {
    writeText(format("À vérifier dans la billetterie : %d commande(s)\n", waiting.orders()));
  }
  for (const LedgerGroup& group : waiting.removed) {
    printStaffLines(staffLineOf(removedLine(group.orderNumber, group, reimportName)));
  }
  for (const LedgerStaffItem& item : waiting.items) printStaffLines(item.line);
  if (waiting.problems.empty()) return;
  writeText(format("Problèmes à corriger : %d\n", static_cast<int>(waiting.problems.size())));
  for (const LedgerProblem& problem : waiting.problems) {
    writeColoured(kAttrError, format("  %s (vu pour la première fois le %s, la dernière le %s, %d "
                                     "passage(s))\n",
                                     problem.text.c_str(), localTimeText(problem.firstSeen).c_str(),
                                     localTimeText(problem.lastSeen).c_str(), problem.passes));
  }
}

// Says what has been failing since when; whether anything is.
bool printFailing(const LedgerJournal& journal) {
  const struct {
    const LedgerFailing& failing;
    const char* what;
  } sides[] = {{journal.shop, "La boutique"}, {journal.database, "La base"}};
  bool failing = false;
  for (const auto& side : sides) {
    if (side.failing.since == 0) continue;
    failing = true;
    writeColoured(kAttrError,
                  format("%s est en échec depuis le %s : %s\n", side.what,
                         localTimeText(side.failing.since).c_str(), side.failing.failure.c_str()));
  }
  return failing;
}

int report(Ledger& ledger, const DatabaseArgument& database, const std::string& path) {
  const int64_t now = env().unixSeconds();
  const int32_t firstDay = dayBefore(now, kDaysListed);
  const LedgerJournal journal = ledger.journal(localMidnight(now) - (kDaysListed + 1) * 86400);
  const StaffWaiting waiting = staffWaiting(ledger, journal, now);
  writeText(
      format("État d'Orbiloge le %s, registre [%s]\n", localTimeText(now).c_str(), path.c_str()));
  printLastPass(journal.lastPass);
  printRunning(journal.lastPass, now);
  printWritten(journal, firstDay);
  printWaiting(waiting, commandArgumentOf(database));
  const bool failing = printFailing(journal);
  return waiting.empty() && !failing ? 0 : 1;
}

}  // namespace

int runStatusReport(const CommandLine& line, const Settings& settings, const LedgerOpener& open) {
  std::string problem;
  const std::optional<DatabaseArgument> database =
      parseDatabaseArgument(line.databasePath, &problem);
  if (!database) {
    writeColoured(kAttrError, "ERROR: " + problem + "\n");
    return 2;
  }
  if (database->ledgerFile.empty()) {
    writeColoured(kAttrError, format(kNoFile, database->printableName.c_str()));
    return 2;
  }
  const std::string& path = database->ledgerFile;
  LedgerOptions options;
  options.create = false;
  options.readOnly = true;
  options.busyTimeoutMs = settings.busyTimeoutMs;
  const LedgerOpening opening = open ? open(path, options) : openLedger(path, options);
  if (opening.missing) {
    writeColoured(kAttrError, format(kNoLedger, path.c_str()));
    return 2;
  }
  try {
    if (!opening.ledger) throw LedgerError(opening.problem);
    return report(*opening.ledger, *database, path);
  } catch (const std::exception& error) {
    writeColoured(kAttrError,
                  format(kUnreadable, path.c_str(), frenchReason(error.what()).c_str()));
    return 2;
  }
}

}  // namespace orbiloge

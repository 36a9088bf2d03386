#include "import/import_pass.h"

#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "import/order_problems.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

// Prints the failure that ends a run; gives its text.
std::string reportSystemError(const ImportReport& report, const char* what,
                              const std::string& password) {
  const std::string message = frenchReason(firstCharacters(withoutSecret(what, password), 1023));
  report.systemError(format("SYSTEM ERROR[%s]\n", message.c_str()));
  return message;
}

// An answer the run could not read would otherwise pass for a window without
// orders. It has neither list ("orders" stands for "items" when that is
// missing); the message names the one a store answer has.
void reportUnreadableAnswer(const ImportReport& report, const WindowOrders& answer,
                            const std::string& startStamp, long httpStatus) {
  // An HTTP status fits an int; a long is 32 bits on Windows and 64 here.
  report.error(format("ERROR: réponse Wix illisible pour la fenêtre %s : HTTP %d, %s\n",
                      startStamp.c_str(), static_cast<int>(httpStatus),
                      answer.json ? "liste \"items\" absente" : "document JSON illisible"));
}

// The shop function answers one page: when it says it holds more orders than
// it sent, the missing ones would otherwise go unnoticed. A store query says
// so by its "totalCount"; an eCommerce search has no total and says only that
// a next page exists. One warning per window: the total, when it tells, says
// more.
void warnOfMissingPage(const ImportReport& report, const WindowOrders& answer,
                       const std::string& startStamp) {
  const int32_t received = answer.count < 0 ? 0 : answer.count;
  const int32_t totalCount = answer.totalCount;
  if (totalCount > received) {
    report.warning(format(
        "WARNING: réponse Wix incomplète pour la fenêtre %s : %u commandes "
        "reçues sur %u\n",
        startStamp.c_str(), static_cast<uint32_t>(received), static_cast<uint32_t>(totalCount)));
  } else if (answer.hasMore) {
    report.warning(
        format("WARNING: réponse Wix incomplète pour la fenêtre %s : %u commandes "
               "reçues, d'autres restent chez Wix\n",
               startStamp.c_str(), static_cast<uint32_t>(received)));
  }
}

// The window's report: each order's problem said once a day when the pass
// has a ledger (sayProblem).
ImportReport reportOf(bool verbose, LedgerView* ledger) {
  ImportReport report{verbose};
  if (ledger != nullptr) {
    report.sayProblem = [ledger, verbose](uint32_t orderNumber, std::string_view text) {
      return sayProblem(*ledger, orderNumber, text, verbose);
    };
  }
  return report;
}

}  // namespace

ImportPass::ImportPass(DatabaseArgument database, const ImportOptions& options, LedgerView* ledger)
    : database_(std::move(database)),
      db_(options.db),
      open_(options.open),
      dryRun_(options.dryRun),
      verbose_(options.verbose),
      namedPartlyRead_(options.namedPartlyRead),
      ledger_(ledger) {
  db_.readOnly = dryRun_;
}

ImportPass::ImportPass(DatabaseArgument database, const ImportOptions& options,
                       PresenceCheck& presence)
    : ImportPass(std::move(database), options) {
  given_ = &presence;
}

ImportResult ImportPass::importWindow(const WindowOrders& answer, const std::string& startStamp,
                                      long httpStatus) {
  ImportResult result;
  ImportCounters& counters = result.counters;
  const int32_t count = answer.count;
  const ImportReport report = reportOf(verbose_, ledger_);
  // Everything inside the try block, the connection and every recordset
  // included, is released before a failure is reported.
  try {
    std::unique_ptr<BoxOfficeDb> db = open_(database_, db_);
    PresenceCheck& stored = given_ != nullptr ? *given_ : presence_;
    // A dry run's rows are for its own later groups: the check asked holds
    // stored rows only.
    ShownRows shown{stored};
    const WindowRun run{*db,
                        dryRun_ ? shown : stored,
                        shows_,
                        counters,
                        dryRun_,
                        report,
                        given_ != nullptr ? nullptr : &presence_,
                        namedPartlyRead(),
                        ledger_};
    result.orders = count;
    importWindowOrders(run, answer);
    db->close();
  } catch (const std::exception& error) {
    // A failure of the engine (DbError), memory exhaustion, the containers'
    // out-of-range and length failures, and anything else the standard
    // library raises.
    result.failure = reportSystemError(report, error.what(), db_.password);
    windowFailed();
    result.failed = true;
    journal(startStamp, {}, result);
    return result;
  }
  // Once the window's rows are committed, in one transaction.
  if (ledger_ != nullptr) writeLedgerChanges(*ledger_);
  // The console texts are kept exactly as they have always been printed.
  report.line(
      format("INFO[%s Commandes Wix: %u, Ajoutées dans Corvala; %u, Déjà présented dans "
             "Corvala: %u, total: %u\n",
             startStamp.c_str(), static_cast<uint32_t>(count), counters.created,
             counters.alreadyPresent, counters.created + counters.alreadyPresent));
  if (count < 0) reportUnreadableAnswer(report, answer, startStamp, httpStatus);
  warnOfMissingPage(report, answer, startStamp);
  journal(startStamp, {}, result);
  return result;
}

void ImportPass::windowUnanswered(const std::string& startStamp, const std::string& failureLine) {
  journal(startStamp, failureLine, {});
}

void ImportPass::finish() const {
  if (ledger_ == nullptr) return;
  const std::string repeats = repeatsLine(*ledger_);
  if (!repeats.empty()) ImportReport{verbose_}.warning(repeats);
}

void ImportPass::windowFailed() {
  // The rows stored before the failure are in the table: the ledger is told
  // of them.
  if (ledger_ != nullptr) writeLedgerChanges(*ledger_);
  presence_ = IndexedPresence{};
  shows_.clear();
}

// Keeps how a window ended for the ledger's journal: `shopFailure`, the red
// line of a window the shop did not answer (or answered unreadably), else
// the import's result.
void ImportPass::journal(const std::string& startStamp, const std::string& shopFailure,
                         const ImportResult& result) {
  if (ledger_ == nullptr) return;
  LedgerWindow window;
  window.start = startStamp;
  window.orders = result.orders < 0 ? 0 : result.orders;
  window.written = static_cast<int32_t>(result.counters.created);
  if (!shopFailure.empty()) {
    window.failure = staffLineOf(shopFailure);
    ledger_->pass.shopFailure = window.failure;
  } else if (result.failed) {
    window.failure = "SYSTEM ERROR[" + result.failure + "]";
    ledger_->pass.databaseFailure = window.failure;
  } else if (result.orders < 0) {
    window.failure = "réponse Wix illisible";
    ledger_->pass.shopFailure = window.failure;
  } else {
    window.answered = true;
  }
  ledger_->pass.windows.push_back(std::move(window));
}

std::set<PartlyReadRow>& ImportPass::namedPartlyRead() {
  return namedPartlyRead_ != nullptr ? *namedPartlyRead_ : ownNamedPartlyRead_;
}

}  // namespace orbiloge

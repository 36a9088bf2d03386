/*
 * Keeps the per-pass ledger. openPassLedger clears what the last pass left, then opens the ledger
 * file and reads its entries, journal, problems and notes into the view. sayDailySummary reads
 * that journal and stores the day it reported, so no copy reports the same day twice.
 * closePassLedger records the pass and drops the ledger and view. problemSaid and noFileSaid
 * persist in the keeper across passes, so each unavailability is said once until its reason
 * changes.
 */
#include "driver/ledger_keeper.h"

#include <ctime>
#include <exception>
#include <optional>
#include <utility>

#include "driver/staff_waiting.h"
#include "import/order_problems.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kNoFile[] =
    "WARNING: registre indisponible : la chaîne ODBC ne nomme pas de fichier ; Orbiloge continue "
    "sans lui\n";
constexpr char kUnavailable[] =
    "WARNING: registre [%s] indisponible : %s ; Orbiloge continue sans lui\n";
constexpr char kSetAside[] =
    "WARNING: registre [%s] illisible, mis de côté sous [%s] ; un nouveau registre est "
    "commencé\n";

constexpr char kQuietDay[] = "INFO: bilan du %s : %d réservation(s) écrite(s), rien à vérifier\n";
constexpr char kBusyDay[] =
    "WARNING: bilan du %s : %d réservation(s) écrite(s), %d problème(s) à corriger, %d "
    "commande(s) à vérifier dans la billetterie\n";
constexpr char kNoPassDay[] = "WARNING: bilan du %s : aucun passage\n";

// Says why the ledger cannot be used, unless that was the last thing said.
void sayUnavailable(LedgerKeeper* keeper, const std::string& path, const std::string& reason) {
  // Stops a failure that recurs every pass from being printed every pass.
  if (keeper->problemSaid == reason) return;
  keeper->problemSaid = reason;
  writeColoured(kAttrWarning, format(kUnavailable, path.c_str(), reason.c_str()));
}

// "AAAAMMJJ-HHMMSS" of the local time now.
std::string setAsideStamp() {
  Env& e = env();
  std::tm local{};
  // When the local calendar can't be had, the stamp falls back to all zeros.
  if (!e.localCalendar(e.unixSeconds(), &local)) return "00000000-000000";
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  return format("%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
}

// Reads the opened ledger into the view; false, said, when it cannot be.
bool readLedger(LedgerKeeper* keeper, const DatabaseArgument& database) {
  LedgerView& view = keeper->view;
  try {
    view.entries = keeper->ledger->entries();
    const int64_t now = env().unixSeconds();
    // Only the journal from the last kJournalSeconds before now is read.
    keeper->journal = keeper->ledger->journal(now - kJournalSeconds);
    for (const LedgerProblem& problem : keeper->journal.problems) {
      // emplace keeps the first problem for a given order number and text; later duplicates are
      // dropped.
      view.problems.emplace(std::make_pair(problem.orderNumber, problem.text), problem);
    }
    view.passStarted = now;
    view.today = localDayOf(now);
    // Note topics and values are moved out of the list, since it is not used again. A repeated
    // (order, topic) key keeps its first value.
    for (LedgerNote& note : keeper->ledger->notes()) {
      view.notes.emplace(std::make_pair(note.orderNumber, std::move(note.topic)),
                         std::move(note.value));
    }
    const std::optional<std::string> current = env().fileIdentity(database.file);
    const std::optional<std::string> known = keeper->ledger->databaseIdentity();
    // Only a writable ledger with no identity yet takes the database's identity. If the identities
    // differ, the new one waits in the view. If the file has no identity, nothing changes.
    if (current && !known && view.writable) {
      keeper->ledger->setDatabaseIdentity(*current);
    } else if (current && known && *current != *known) {
      view.newIdentity = *current;
    }
  } catch (const std::exception& error) {
    sayUnavailable(keeper, database.ledgerFile, error.what());
    return false;
  }
  return true;
}

}  // namespace

void openPassLedger(LedgerKeeper* keeper, const DatabaseArgument& database,
                    const Settings& settings) {
  // Clearing first means that any early return leaves no ledger from the last pass behind.
  keeper->ledger.reset();
  keeper->view = LedgerView{};
  if (database.ledgerFile.empty()) {
    if (!keeper->noFileSaid) writeColoured(kAttrWarning, kNoFile);
    keeper->noFileSaid = true;
    return;
  }
  const std::string& path = database.ledgerFile;
  LedgerOptions options;
  // A dry run never creates a ledger and opens an existing one read-only.
  options.create = !settings.dryRun;
  options.readOnly = settings.dryRun;
  options.busyTimeoutMs = settings.busyTimeoutMs;
  // The stamp is computed before opening; it is used only if an unreadable file has to be set
  // aside.
  options.setAsideStamp = setAsideStamp();
  // A test's opener, when set, replaces openLedger.
  LedgerOpening opening = keeper->open ? keeper->open(path, options) : openLedger(path, options);
  if (!opening.setAside.empty()) {
    writeColoured(kAttrWarning, format(kSetAside, path.c_str(), opening.setAside.c_str()));
  }
  if (!opening.ledger) {
    // An opening flagged missing returns without a message.
    if (!opening.missing) sayUnavailable(keeper, path, opening.problem);
    return;
  }
  keeper->ledger = std::move(opening.ledger);
  LedgerView& view = keeper->view;
  view.writable = !settings.dryRun;
  view.reimportName = commandArgumentOf(database);
  // After a failed read the ledger is dropped, so the view stays as if there were no ledger.
  if (!readLedger(keeper, database)) {
    keeper->ledger.reset();
    keeper->view = LedgerView{};
    return;
  }
  // view.ledger is set only after a full read, so a non-null view ledger means the data is
  // complete.
  view.ledger = keeper->ledger.get();
  // The callback keeps a raw keeper pointer, so the keeper must outlive the view.
  view.onFailure = [keeper, path](const std::string& reason) {
    sayUnavailable(keeper, path, reason);
  };
}

void closePassLedger(LedgerKeeper* keeper, int64_t startedSeconds, uint32_t waitMilliseconds) {
  // Passes are recorded only by a writable ledger; a dry run records nothing.
  if (keeper->view.ledger != nullptr && keeper->view.writable) {
    try {
      // The pass's window records are moved out of the view, which is cleared just below.
      LedgerPass pass = std::move(keeper->view.pass);
      pass.started = startedSeconds;
      pass.ended = env().unixSeconds();
      pass.waitMs = waitMilliseconds;
      keeper->ledger->recordPass(pass);
    } catch (const std::exception& error) {
      if (keeper->view.onFailure) keeper->view.onFailure(error.what());
    }
  }
  // Cleared even on failure, so the next openPassLedger starts from nothing.
  keeper->view = LedgerView{};
  keeper->journal = LedgerJournal{};
  keeper->ledger.reset();
}

void sayDailySummary(LedgerKeeper* keeper) {
  LedgerView& view = keeper->view;
  if (view.ledger == nullptr || !view.writable) return;
  const LedgerJournal& journal = keeper->journal;
  // The day reported is stored in the ledger, so any copy or restart that reads it already knows
  // today was reported.
  if (journal.summaryDay == view.today) return;
  const int64_t now = env().unixSeconds();
  try {
    // A new ledger has no day before to tell of.
    if (journal.lastPass.started != 0) {
      const int32_t day = dayBefore(now);
      bool passed = false;
      // A day counts as passed if any journal pass started on it.
      for (const LedgerPass& pass : journal.passes) passed |= localDayOf(pass.started) == day;
      int written = 0;
      // Counts the writes whose local day is the day before.
      for (const LedgerWrite& write : journal.written)
        written += localDayOf(write.writtenAt) == day;
      const StaffWaiting waiting = staffWaiting(*keeper->ledger, journal, now);
      const std::string when = dayText(day);
      if (!passed) {
        writeColoured(kAttrWarning, format(kNoPassDay, when.c_str()));
      } else if (waiting.empty()) {
        writeColoured(kAttrCreated, format(kQuietDay, when.c_str(), written));
      } else {
        writeColoured(kAttrWarning,
                      format(kBusyDay, when.c_str(), written,
                             static_cast<int>(waiting.problems.size()), waiting.orders()));
      }
    }
    // Today is stored in the ledger and in the journal in memory, so a second call in the same
    // pass returns early. If store throws, neither is updated and the next call tries again.
    LedgerChanges changes;
    changes.summaryDay = view.today;
    keeper->ledger->store(changes);
    keeper->journal.summaryDay = view.today;
  } catch (const std::exception& error) {
    if (view.onFailure) view.onFailure(error.what());
  }
}

}  // namespace orbiloge

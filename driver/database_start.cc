#include "driver/database_start.h"

#include <string>

#include "driver/access_setup.h"
#include "driver/instance_lock.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kNotThere[] =
    "ERROR: base de données [%s] introuvable ou illisible : %s ; nouvel essai au prochain "
    "passage\n";
constexpr char kAlreadyRunning[] =
    "ERROR: Orbiloge tourne déjà pour la base [%s] ; cette copie s'arrête\n";
constexpr char kNoLock[] = "ERROR: verrou impossible pour [%s] : %s\n";
constexpr char kReplaced[] =
    "WARNING: la base [%s] ou son fichier de verrou a été remplacé (restauration ?) : verrous "
    "repris\n";

DatabaseStart stop(int exitStatus) { return {DatabaseStep::kStop, exitStatus}; }

}  // namespace

DatabaseStart startOnDatabase(DatabaseArgument* database, const Settings& settings) {
  const char* shown = database->printableName.c_str();
  if (namesDatabaseFile(*database)) {
    std::string reason;
    if (!env().canReadFile(database->file, &reason)) {
      writeColoured(kAttrError, format(kNotThere, shown, frenchReason(reason).c_str()));
      return {DatabaseStep::kWaiting, 0};
    }
    // The format is read from the file's header, which only now can be.
    if (database->kind == DatabaseKind::kAccessFile &&
        !setUpAccessDriver(database, settings.odbcDriver)) {
      return stop(1);
    }
  }
  // The presence check reads the keys of `reserve` once per pass, so a
  // second copy polling the same database would store the same groups again.
  // The locks are held until the process ends.
  std::string reason;
  switch (takeInstanceLock(*database, settings.dryRun, &reason)) {
    case LockFileResult::kHeld:
      return {DatabaseStep::kReady, 0};
    case LockFileResult::kHeldElsewhere:
      writeColoured(kAttrError, format(kAlreadyRunning, shown));
      return stop(3);
    case LockFileResult::kUnavailable:
      break;
  }
  writeColoured(kAttrError, format(kNoLock, shown, frenchReason(reason).c_str()));
  return stop(1);
}

}  // namespace orbiloge

namespace orbiloge {

DatabaseStart recheckDatabase(DatabaseArgument* database, const Settings& settings) {
  if (!namesDatabaseFile(*database)) return {DatabaseStep::kReady, 0};
  Env& e = env();
  const char* shown = database->printableName.c_str();
  std::string reason;
  if (!e.canReadFile(database->file, &reason)) {
    // Whatever comes back under the name is a file these locks never saw.
    e.releaseFileLocks();
    writeColoured(kAttrError, format(kNotThere, shown, frenchReason(reason).c_str()));
    return {DatabaseStep::kWaiting, 0};
  }
  // A lock file not held (a dry run, or none could be made) has nothing to
  // compare; the database file's own lock always has.
  if (e.fileIdentityState(database->file) == LockState::kCurrent &&
      e.lockFileState(database->lockFile) != LockState::kReplaced) {
    return {DatabaseStep::kReady, 0};
  }
  e.releaseFileLocks();
  writeColoured(kAttrWarning, format(kReplaced, shown));
  DatabaseStart start = startOnDatabase(database, settings);
  start.newFiles = start.step == DatabaseStep::kReady;
  return start;
}

}  // namespace orbiloge

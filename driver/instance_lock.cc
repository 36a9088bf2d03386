/*
 * Takes the single-instance locks for a database argument. For a file, the lock file beside it is
 * tried first unless nothing may be stored. Only another holder of that lock stops the attempt.
 * When it cannot be made, a warning is printed and the machine's identity lock alone decides. A
 * connection that names no file gets only a machine-wide lock named by hashing its text.
 */
#include "driver/instance_lock.h"

#include "platform/console.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kNoLockFile[] =
    "WARNING: verrou impossible dans le dossier de la base [%s] : %s ; une autre copie sur un "
    "autre poste ne serait pas vue\n";

}  // namespace

std::string instanceLockName(const std::string& text) {
  // %016llx pads the hash with zeros to 16 lowercase hex digits, so the name always has the same
  // length.
  return format("orbiloge-%016llx", static_cast<unsigned long long>(fnv1a64(text)));
}

LockFileResult takeInstanceLock(const DatabaseArgument& database, bool storesNothing,
                                std::string* reason) {
  Env& e = env();
  if (!namesDatabaseFile(database)) {
    // This is a connection string with no file behind it, so it has no lock file and no identity
    // to lock. Its exact text names the lock.
    return e.acquireInstanceLock(instanceLockName(database.argument), reason);
  }
  if (!storesNothing) {
    std::string lockFileReason;
    switch (e.holdLockFile(database.lockFile, &lockFileReason)) {
      case LockFileResult::kHeld:
        break;
      case LockFileResult::kHeldElsewhere:
        return LockFileResult::kHeldElsewhere;
      case LockFileResult::kUnavailable:
        writeColoured(kAttrWarning, format(kNoLockFile, e.folderOf(database.lockFile).c_str(),
                                           lockFileReason.c_str()));
        // The identity lock below is still taken, so this machine stays guarded even without the
        // lock file.
        break;
    }
  }
  // The identity lock's result is returned, and *reason is filled only here, never from the lock
  // file.
  return e.lockFileIdentity(database.file, reason);
}

}  // namespace orbiloge

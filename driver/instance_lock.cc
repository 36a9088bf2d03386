#include "driver/instance_lock.h"

#include "platform/console.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kNoLockFile[] =
    "WARNING: verrou impossible dans le dossier de la base [%s] : %s ; une autre copie sur un "
    "autre poste ne serait pas vue\n";

bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::string instanceLockName(const std::string& text) {
  return format("orbiloge-%016llx", static_cast<unsigned long long>(fnv1a64(text)));
}

std::string folderOf(const std::string& fullPath) {
  size_t last = fullPath.size();
  while (last > 0 && !isSeparator(fullPath[last - 1])) --last;
  if (last == 0) return std::string();
  // The separator of a root ("/", "C:\") stays; any other goes.
  const size_t end = last - 1;
  if (end == 0 || (end == 2 && fullPath[1] == ':')) return fullPath.substr(0, last);
  return fullPath.substr(0, end);
}

LockFileResult takeInstanceLock(const DatabaseArgument& database, bool storesNothing,
                                std::string* reason) {
  Env& e = env();
  if (!namesDatabaseFile(database)) {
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
        writeColoured(kAttrWarning, format(kNoLockFile, folderOf(database.lockFile).c_str(),
                                           lockFileReason.c_str()));
        break;
    }
  }
  return e.lockFileIdentity(database.file, reason);
}

}  // namespace orbiloge

#include "driver/instance_lock.h"

#include "platform/box_office_db.h"
#include "platform/console.h"
#include "platform/env.h"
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

uint64_t fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string instanceLockName(const std::string& text) {
  return format("orbiloge-%016llx", static_cast<unsigned long long>(fnv1a64(text)));
}

std::optional<std::string> lockedDatabaseFile(
    const std::string& databaseArgument,
    const std::function<bool(const std::string& path)>& isExistingFile) {
  if (!isOdbcPath(databaseArgument)) {
    if (databaseArgument.empty()) return std::nullopt;
    return databaseArgument;
  }
  const auto attributes =
      connectionAttributes(std::string_view(databaseArgument).substr(kOdbcPrefix.size()));
  for (const auto& [key, value] : attributes) {
    if (equalIgnoringAsciiCase(key, "dbq") && !value.empty()) return value;
  }
  // A database name on a server reads the same as a file name: only a file
  // that is there is taken for one.
  for (const auto& [key, value] : attributes) {
    if ((equalIgnoringAsciiCase(key, "database") || equalIgnoringAsciiCase(key, "data source")) &&
        !value.empty() && isExistingFile(value)) {
      return value;
    }
  }
  return std::nullopt;
}

std::string lockFileOf(const std::string& databaseFile) { return databaseFile + ".orbiloge-lock"; }

std::string folderOf(const std::string& fullPath) {
  size_t last = fullPath.size();
  while (last > 0 && !isSeparator(fullPath[last - 1])) --last;
  if (last == 0) return std::string();
  // The separator of a root ("/", "C:\") stays; any other goes.
  const size_t end = last - 1;
  if (end == 0 || (end == 2 && fullPath[1] == ':')) return fullPath.substr(0, last);
  return fullPath.substr(0, end);
}

bool takeInstanceLock(const std::string& databaseArgument, bool storesNothing) {
  Env& e = env();
  const std::optional<std::string> file = lockedDatabaseFile(
      databaseArgument, [&e](const std::string& path) { return e.isRegularFile(path); });
  if (!file) return e.acquireInstanceLock(instanceLockName(databaseArgument));
  const std::string fullPath = e.fullPath(*file);
  if (storesNothing) return e.acquireInstanceLock(instanceLockName(fullPath));
  std::string reason;
  switch (e.holdLockFile(lockFileOf(fullPath), &reason)) {
    case LockFileResult::kHeld:
      break;
    case LockFileResult::kHeldElsewhere:
      return false;
    case LockFileResult::kUnavailable:
      writeColoured(kAttrWarning, format(kNoLockFile, folderOf(fullPath).c_str(), reason.c_str()));
      break;
  }
  return e.acquireInstanceLock(instanceLockName(fullPath));
}

}  // namespace orbiloge

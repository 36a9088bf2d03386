#include "driver/instance_lock.h"

#include "platform/text.h"

namespace orbiloge {

uint64_t fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string instanceLockName(const std::string& databasePath) {
  return format("orbiloge-%016llx", static_cast<unsigned long long>(fnv1a64(databasePath)));
}

std::string printableDatabase(const std::string& databasePath) {
  constexpr std::string_view kOdbcPrefix = "odbc:";
  if (databasePath.size() >= kOdbcPrefix.size()) {
    bool odbc = true;
    for (size_t i = 0; i < kOdbcPrefix.size(); ++i) {
      char c = databasePath[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kOdbcPrefix[i]) odbc = false;
    }
    if (odbc) return "connexion ODBC";
  }
  return databasePath;
}

}  // namespace orbiloge

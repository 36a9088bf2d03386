#include "platform/env.h"

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace orbiloge {
namespace {
Env* installed = nullptr;
}  // namespace

Env& env() {
  if (installed != nullptr) return *installed;
  static std::unique_ptr<Env> platform = newPlatformEnv();
  return *platform;
}

void setEnvForTesting(Env* replacement) { installed = replacement; }

SmallFile readSmallStream(std::FILE* stream, int openError, size_t maxBytes) {
  SmallFile file;
  if (stream == nullptr) {
    if (openError == ENOENT || openError == ENOTDIR) return file;
    file.found = true;
    file.problem = openError != 0 ? std::strerror(openError) : "cause inconnue";
    return file;
  }
  file.found = true;
  char buffer[8192];
  errno = 0;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    file.text.append(buffer, got);
    if (file.text.size() > maxBytes) {
      file.text.clear();
      file.problem = format("plus de %zu octets", maxBytes);
      return file;
    }
    if (got < sizeof buffer) break;
  }
  if (std::ferror(stream) != 0) {
    const int error = errno;
    file.text.clear();
    file.problem = error != 0 ? std::strerror(error) : "erreur de lecture";
  }
  return file;
}

const char* ansiColour(int attribute) {
  switch (attribute) {
    case kAttrCreated:
      return "\x1b[92m";
    case kAttrError:
      return "\x1b[91m";
    case kAttrWarning:
      return "\x1b[93m";
    case kAttrSystemError:
      return "\x1b[31;44m";
    default:
      return "\x1b[0m";
  }
}

}  // namespace orbiloge

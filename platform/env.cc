#include "platform/env.h"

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

}  // namespace orbiloge

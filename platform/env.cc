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

SettingOrigin Env::settingOrigin(const char* name) {
  return setting(name).has_value() ? SettingOrigin::kEnvironment : SettingOrigin::kUnset;
}

const SettingsFile& Env::settingsFile() {
  static const SettingsFile none;
  return none;
}

}  // namespace orbiloge

#include "platform/env.h"

#include <utility>

#include "platform/platform_env.h"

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

ResolvedSetting resolveSetting(std::optional<std::string> fromEnvironment, const SettingsFile& file,
                               const char* name) {
  fromEnvironment = usableSettingValue(std::move(fromEnvironment));
  if (fromEnvironment) return {std::move(fromEnvironment), SettingOrigin::kEnvironment};
  const auto it = file.values.find(name);
  if (it == file.values.end()) return {};
  std::optional<std::string> fromFile = usableSettingValue(it->second);
  if (!fromFile) return {};
  return {std::move(fromFile), SettingOrigin::kSettingsFile};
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

std::optional<std::string> PlatformEnv::setting(const char* name) {
  return resolveSetting(environmentValue(name), file_, name).value;
}

SettingOrigin PlatformEnv::settingOrigin(const char* name) {
  return resolveSetting(environmentValue(name), file_, name).origin;
}

SettingOrigin Env::settingOrigin(const char* name) {
  return setting(name).has_value() ? SettingOrigin::kEnvironment : SettingOrigin::kUnset;
}

const SettingsFile& Env::settingsFile() {
  static const SettingsFile none;
  return none;
}

}  // namespace orbiloge

// What the Windows and POSIX environments share: how a setting resolves
// between the process environment and the settings file beside the program.
// Internal to the platform layer.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/settings_file.h"

namespace orbiloge {

class PlatformEnv : public Env {
 public:
  std::optional<std::string> setting(const char* name) override;
  SettingOrigin settingOrigin(const char* name) override;
  const SettingsFile& settingsFile() override { return file_; }

 protected:
  // The settings file is read before anything else, so that a derived
  // environment may already ask for a setting while it is being built.
  explicit PlatformEnv(SettingsFile file) : file_(std::move(file)) {}

  // The variable `name` of the process environment as UTF-8; nothing when it
  // is not set.
  virtual std::optional<std::string> environmentValue(const char* name) = 0;

 private:
  const SettingsFile file_;
};

}  // namespace orbiloge

#include "platform/settings_file.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr std::string_view kSection = "orbiloge";

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

constexpr char kOutsideSection[] = "hors de la section [orbiloge]";
constexpr char kNoSetting[] = "ligne sans réglage";

bool isShownName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Why the line `line` (trimmed, not blank, no comment, no header) of the
// section is ignored, or "" when it is a setting to take. Sets *name and
// *value for a setting.
std::string sectionLineProblem(std::string_view line, const SettingsFile& file, std::string* name,
                               std::string_view* value) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return kNoSetting;
  const std::string_view written = withoutTypedBlanks(line.substr(0, equals));
  *name = settingName(written);
  if (name->empty()) {
    return isShownName(written) ? "réglage inconnu " + std::string(written) : "réglage inconnu";
  }
  if (file.values.count(*name) != 0) return *name + " en double";
  *value = withoutTypedBlanks(line.substr(equals + 1));
  if (value->size() >= 2 && value->front() == '"' && value->back() == '"') {
    *value = value->substr(1, value->size() - 2);
  }
  return {};
}

}  // namespace

const std::vector<std::string>& settingNames() {
  static const std::vector<std::string> names = {
      "ORBILOGE_SHOP_HOST", "ORBILOGE_DB_PASSWORD",  "ORBILOGE_ODBC_DRIVER",
      "ORBILOGE_LOG_FILE",  "ORBILOGE_HTTP_TIMEOUT", "ORBILOGE_DB_BUSY_TIMEOUT_MS",
      "ORBILOGE_PASSES",    "ORBILOGE_DRY_RUN",      "ORBILOGE_COLOR",
      "ORBILOGE_LOG_MAX",   "ORBILOGE_PROXY",
  };
  return names;
}

bool isSecretSetting(std::string_view name) { return name == "ORBILOGE_DB_PASSWORD"; }

std::string settingName(std::string_view name) {
  const std::string wanted = upper(name);
  const std::vector<std::string>& names = settingNames();
  return std::find(names.begin(), names.end(), wanted) != names.end() ? wanted : std::string();
}

void parseSettingsText(std::string_view text, SettingsFile* file) {
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF" ||
      text.find('\0') != std::string_view::npos) {
    file->problem = "enregistré en UTF-16 (\"Unicode\") : l'enregistrer en UTF-8";
    return;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool inSection = false;
  unsigned number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = withoutTypedBlanks(line);
    if (line.empty() || line.front() == ';') continue;

    if (line.front() == '[') {
      // A header that is not [orbiloge], well formed or not, ends the section:
      // what follows it is not taken by mistake.
      const bool wellFormed = line.size() >= 2 && line.back() == ']';
      inSection = wellFormed &&
                  upper(withoutTypedBlanks(line.substr(1, line.size() - 2))) == upper(kSection);
      if (!inSection) {
        file->ignored.push_back(IgnoredLine{number, wellFormed ? kOutsideSection : kNoSetting});
      }
      continue;
    }
    if (!inSection) {
      file->ignored.push_back(IgnoredLine{number, kOutsideSection});
      continue;
    }
    std::string name;
    std::string_view value;
    const std::string problem = sectionLineProblem(line, *file, &name, &value);
    if (problem.empty()) {
      file->values.emplace(name, std::string(value));
    } else {
      file->ignored.push_back(IgnoredLine{number, problem});
    }
  }
}

SettingsFile loadSettingsFile(Env& e) {
  SettingsFile file;
  const std::string folder = e.programFolder();
  if (folder.empty()) return file;
  file.path = folder + kSettingsFileName;
  SmallFile read = e.readSmallFile(file.path, kSettingsFileMaxBytes);
  file.found = read.found;
  file.problem = std::move(read.problem);
  if (file.found && file.problem.empty()) parseSettingsText(read.text, &file);
  return file;
}

std::optional<std::string> usableSettingValue(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  const std::string_view usable = withoutValueBlanks(*value);
  if (usable.empty()) return std::nullopt;
  return std::string(usable);
}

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

}  // namespace orbiloge

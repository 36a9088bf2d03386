// The settings file, orbiloge.ini beside the program: the same settings as the
// environment variables, kept in a file whose rights decide who may read them
// (a machine-wide environment variable is readable by every local user, which
// will not do for the database password).
//
//   ; comment
//   [orbiloge]
//   ORBILOGE_SHOP_HOST=boutique.example.fr
//   ORBILOGE_DB_PASSWORD = 1234
//
// UTF-8, with or without a byte order mark, with "\n" or "\r\n" line ends.
// Only the [orbiloge] section is read. A variable set in the environment wins
// over the file (resolveSetting).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace orbiloge {

constexpr char kSettingsFileName[] = "orbiloge.ini";

// The largest settings file read; anything larger is not a settings file.
constexpr size_t kSettingsFileMaxBytes = 1 << 20;

// The canonical name of the setting `name`, which is matched without regard to
// case (Windows treats environment names so), or "" when the program has no
// such setting. Every setting the program reads (resolveSetting) is in this
// list.
std::string settingName(std::string_view name);

// Whether the setting `name` (canonical) holds a secret, whose value is never
// shown: the database password.
bool isSecretSetting(std::string_view name);

// Every setting name, in the order the setup check shows them.
const std::vector<std::string>& settingNames();

// A line of the file that was not understood and is ignored.
struct IgnoredLine {
  unsigned number = 0;  // from 1
  // Why, in words that never hold a value of the line (it may be the
  // password, under a misspelt name, in the wrong section or on a line of its
  // own): "hors de la section [orbiloge]", "<NAME> en double",
  // "réglage inconnu <NAME>" (the name only when it is made of capitals,
  // digits and "_", so that no word of a password shows), "réglage inconnu",
  // or "ligne sans réglage".
  std::string reason;
};

struct SettingsFile {
  // Where the file is looked for; empty when the program's own path is
  // unknown.
  std::string path;
  // Whether there is a file at `path`.
  bool found = false;
  // Why a file that is there could not be read; empty when it was read.
  std::string problem;
  // Setting name (canonical) to value.
  std::map<std::string, std::string> values;
  std::vector<IgnoredLine> ignored;
};

// Reads the settings of `text`, the whole content of a settings file, into
// file->values, and lists in file->ignored every line that is not blank, not
// a comment (first character ';'), not the header [orbiloge] and not
// NAME=value inside that section for a known name. Names and section are
// matched without regard to case, blanks around the name and the value are
// dropped, and a value in double quotes loses them (so that it may begin or
// end with a blank). The value is kept whatever it holds: whether it is
// understood is the reader's concern, which names the setting. A name given
// twice keeps its first value; the repeat is ignored, as Windows' own
// settings files do. A file saved as UTF-16 (as Notepad's "Unicode") sets
// file->problem and nothing else.
void parseSettingsText(std::string_view text, SettingsFile* file);

// The settings file beside the program, as `e` finds it: kSettingsFileName
// in e.programFolder(), read once (e.readSmallFile, at most
// kSettingsFileMaxBytes) and parsed by parseSettingsText. No path, and no
// file, when the program's folder is unknown.
SettingsFile loadSettingsFile(Env& e);

// A setting's value as every reader takes it: without the blanks (blank,
// tab, carriage return, line feed) around it; an empty value counts as none.
std::optional<std::string> usableSettingValue(std::optional<std::string> value);

// Where the value of a setting comes from.
enum class SettingOrigin { kUnset, kEnvironment, kSettingsFile };

// A setting as every reader resolves it: the environment's value when the
// variable is set, else the settings file's, else none; each without the
// blanks around it (usableSettingValue), an empty one counting as none.
struct ResolvedSetting {
  std::optional<std::string> value;
  SettingOrigin origin = SettingOrigin::kUnset;
};
ResolvedSetting resolveSetting(std::optional<std::string> fromEnvironment, const SettingsFile& file,
                               const char* name);

}  // namespace orbiloge

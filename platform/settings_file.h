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
// over the file (Env::setting).
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiloge {

constexpr char kSettingsFileName[] = "orbiloge.ini";

// The largest settings file read; anything larger is not a settings file.
constexpr size_t kSettingsFileMaxBytes = 1 << 20;

// The canonical name of the setting `name`, which is matched without regard to
// case (Windows treats environment names so), or "" when the program has no
// such setting. Every setting the program reads through Env::setting is in
// this list.
std::string settingName(std::string_view name);

// Every setting name, in the order the setup check shows them.
const std::vector<std::string>& settingNames();

// What is said of a file that is there but is not a regular file (a FIFO, a
// device, a folder): it is never opened for a blocking read.
constexpr char kNotRegularFile[] = "pas un fichier ordinaire";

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

// Fills `file`, whose path is set, from `stream`, the file at that path opened
// for reading; or, when `stream` is null, from `openError`, the errno of the
// failed opening: a missing file is no file, any other failure a problem.
// Does not close `stream`.
void readSettingsFile(std::FILE* stream, int openError, SettingsFile* file);

// A setting's value as every reader takes it: without the blanks (blank,
// tab, carriage return, line feed) around it; an empty value counts as none.
std::optional<std::string> usableSettingValue(std::optional<std::string> value);

// Prints in red what the program cannot use of the settings file of the
// environment in use, once at start-up: a file it cannot read, then every
// ignored line with its reason, "ERROR: orbiloge.ini ligne %u ignorée : %s\n".
// The program goes on without them.
void reportSettingsFileProblems();

}  // namespace orbiloge

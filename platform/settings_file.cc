#include "platform/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr std::string_view kSection = "orbiloge";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t sequenceLength(std::string_view text) {
  const Utf8Character character = decodeUtf8(text, 0);
  return character.wellFormed ? character.length : 0;
}

bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Whether `text` is UTF-8 without control characters: a value the program
// can pass on as it stands.
bool isCleanText(std::string_view text) {
  while (!text.empty()) {
    const size_t length = sequenceLength(text);
    if (length == 0 || (length == 1 && isControl(static_cast<unsigned char>(text[0]))))
      return false;
    text.remove_prefix(length);
  }
  return true;
}

// `text` with every byte that is not valid UTF-8, and every control
// character, replaced by "?": a line from the file may be in another
// encoding, and must not drive the console.
std::string printable(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t length = sequenceLength(text);
    if (length == 0 || (length == 1 && isControl(static_cast<unsigned char>(text[0])))) {
      out += '?';
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

// An ignored line as it may be shown. It may hold the password (under a
// misspelt name, in the wrong section, without its "="), which must not
// reach the console or the log: after an "=", the value is shown only for a
// known setting other than the password; a line without "=" that mentions a
// password keeps only its first word.
std::string shownLine(std::string_view line) {
  const size_t equals = line.find('=');
  if (equals != std::string_view::npos) {
    const std::string name = settingName(trimmed(line.substr(0, equals)));
    if (name.empty() || name == "ORBILOGE_DB_PASSWORD") {
      return printable(line.substr(0, equals + 1)) + std::string(kSecretMask);
    }
    return printable(line);
  }
  const std::string upperLine = upper(line);
  if (upperLine.find("PASS") == std::string::npos && upperLine.find("PWD") == std::string::npos) {
    return printable(line);
  }
  size_t end = 0;
  while (end < line.size() &&
         ((line[end] >= 'A' && line[end] <= 'Z') || (line[end] >= 'a' && line[end] <= 'z') ||
          (line[end] >= '0' && line[end] <= '9') || line[end] == '_')) {
    ++end;
  }
  if (end == 0) return std::string(kSecretMask);
  return std::string(line.substr(0, end)) + " " + std::string(kSecretMask);
}

}  // namespace

const std::vector<std::string>& settingNames() {
  static const std::vector<std::string> names = {
      "ORBILOGE_SHOP_HOST", "ORBILOGE_DB_PASSWORD",  "ORBILOGE_ODBC_DRIVER",
      "ORBILOGE_LOG_FILE",  "ORBILOGE_HTTP_TIMEOUT", "ORBILOGE_DB_BUSY_TIMEOUT_MS",
      "ORBILOGE_PASSES",    "ORBILOGE_DRY_RUN",      "ORBILOGE_COLOR",
  };
  return names;
}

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
    line = trimmed(line);
    if (line.empty() || line.front() == ';') continue;

    bool understood = false;
    if (line.front() == '[') {
      // A header that is not [orbiloge], well formed or not, ends the section:
      // what follows it is not taken by mistake.
      understood = line.size() >= 2 && line.back() == ']' &&
                   upper(trimmed(line.substr(1, line.size() - 2))) == upper(kSection);
      inSection = understood;
    } else if (inSection) {
      const size_t equals = line.find('=');
      if (equals != std::string_view::npos) {
        const std::string name = settingName(trimmed(line.substr(0, equals)));
        std::string_view value = trimmed(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        if (!name.empty() && isCleanText(value) && file->values.count(name) == 0) {
          file->values.emplace(name, std::string(value));
          understood = true;
        }
      }
    }
    if (!understood) file->ignored.push_back(IgnoredLine{number, shownLine(line)});
  }
}

void readSettingsFile(std::FILE* stream, int openError, SettingsFile* file) {
  if (stream == nullptr) {
    if (openError == ENOENT || openError == ENOTDIR) return;
    file->found = true;
    file->problem = openError != 0 ? std::strerror(openError) : "cause inconnue";
    return;
  }
  file->found = true;
  std::string text;
  char buffer[8192];
  errno = 0;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    text.append(buffer, got);
    if (text.size() > kSettingsFileMaxBytes) {
      file->problem = format("plus de %zu octets", kSettingsFileMaxBytes);
      return;
    }
    if (got < sizeof buffer) break;
  }
  if (std::ferror(stream) != 0) {
    const int error = errno;
    file->problem = error != 0 ? std::strerror(error) : "erreur de lecture";
    return;
  }
  parseSettingsText(text, file);
}

void reportSettingsFileProblems() {
  const SettingsFile& file = env().settingsFile();
  if (!file.problem.empty()) {
    writeColoured(kAttrError, format("ERROR: fichier de réglages [%s] illisible : %s\n",
                                     printable(file.path).c_str(), file.problem.c_str()));
  }
  for (const IgnoredLine& line : file.ignored) {
    writeColoured(kAttrError, format("ERROR: orbiloge.ini ligne %u ignorée : %s\n", line.number,
                                     line.text.c_str()));
  }
}

}  // namespace orbiloge

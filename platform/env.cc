/*
 * Selects the process's Env and holds helpers that both platform environments share: reading a
 * small stream with a size cap, classifying a path without following links, renaming only onto a
 * free name, taking a path's folder, and mapping console attributes to ANSI sequences. env() gives
 * the test-installed Env when one is set, otherwise a platform one made on first use.
 */
#include "platform/env.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/text.h"

namespace orbiloge {
namespace {
// Not owned; consulted before the platform's own on every env() call.
Env* installed = nullptr;

namespace fs = std::filesystem;

// `utf8` as a path of the file system (on Windows, the narrow form would be
// read in the ANSI code page).
fs::path fileSystemPath(const std::string& utf8) {
  // The bytes are taken as char8_t so that the path reads them as UTF-8.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool isSeparator(char c, bool backslash) { return c == '/' || (backslash && c == '\\'); }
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
    // A missing file or a missing folder on the way leaves found false.
    if (openError == ENOENT || openError == ENOTDIR) return file;
    file.found = true;
    file.problem = openError != 0 ? std::strerror(openError) : "cause inconnue";
    return file;
  }
  file.found = true;
  char buffer[8192];
  // Cleared so that a later ferror reports this read's errno, not an older one.
  errno = 0;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    file.text.append(buffer, got);
    // Checked after each chunk: with maxBytes 10000, the second full read brings 16384 bytes and
    // fails.
    if (file.text.size() > maxBytes) {
      file.text.clear();
      file.problem = format("plus de %zu octets", maxBytes);
      return file;
    }
    // A short read means end of file or an error, which ferror tells apart.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(stream) != 0) {
    const int error = errno;
    file.text.clear();
    file.problem = error != 0 ? std::strerror(error) : "erreur de lecture";
  }
  return file;
}

EntryKind entryKindOf(const std::string& path, std::string* problem) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(fileSystemPath(path), error);
  // A missing path is answered before the error is looked at.
  if (status.type() == fs::file_type::not_found) return EntryKind::kMissing;
  if (error) {
    *problem = error.message();
    return EntryKind::kUnknown;
  }
  return status.type() == fs::file_type::regular ? EntryKind::kRegular : EntryKind::kOther;
}

bool renameIfFree(const std::string& from, const std::string& to, std::string* reason) {
  std::error_code error;
  // When exists cannot tell, the rename is still tried and reports its own error.
  if (fs::exists(fileSystemPath(to), error)) {
    *reason = std::make_error_code(std::errc::file_exists).message();
    return false;
  }
  fs::rename(fileSystemPath(from), fileSystemPath(to), error);
  if (!error) return true;
  *reason = error.message();
  return false;
}

std::string folderOfPath(const std::string& path, bool backslash) {
  size_t last = path.size();
  while (last > 0 && !isSeparator(path[last - 1], backslash)) --last;
  if (last == 0) return std::string();
  // The separator of a root ("/", "C:\") stays; any other goes.
  const size_t end = last - 1;
  // "/a/b" gives "/a"; "/b" gives "/"; "C:\x" with backslash gives "C:\".
  if (end == 0 || (end == 2 && path[1] == ':')) return path.substr(0, last);
  return path.substr(0, end);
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
    // kAttrNormal lands here, resetting to the terminal's colours.
    default:
      return "\x1b[0m";
  }
}

}  // namespace orbiloge

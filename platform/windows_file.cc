#include "platform/windows_file.h"

#include "platform/windows_api.h"

#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/text.h"

namespace orbiloge {
namespace {

// Opens `path` with the C run-time's wide `mode` (the narrow fopen would
// read a UTF-8 path in the ANSI code page), sharing the file with readers
// and writers alike. What the file system calls no regular file (a folder,
// a device) is refused before it is opened, since opening a device can act
// on it; a device or a pipe that opens like a file (CON, NUL, a serial port)
// is closed again at once. Null, with *notRegular set when refused, or else
// *error the errno of the failed opening.
FILE* openDiskFile(const std::wstring& path, const wchar_t* mode, int* error, bool* notRegular) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  std::error_code statusError;
  const std::filesystem::file_status status =
      std::filesystem::status(std::filesystem::path(path), statusError);
  if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ||
      (!statusError && std::filesystem::exists(status) &&
       !std::filesystem::is_regular_file(status))) {
    *notRegular = true;
    return nullptr;
  }
  errno = 0;
  FILE* file = _wfopen(path.c_str(), mode);
  *error = errno;
  if (file != nullptr &&
      GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
    fclose(file);
    *notRegular = true;
    return nullptr;
  }
  return file;
}

// A file opened for appending, written with the run-time's unbuffered
// _write.
class DiskAppendFile : public AppendFile {
 public:
  explicit DiskAppendFile(FILE* file) : file_(file) {}
  ~DiskAppendFile() override { fclose(file_); }

  size_t append(std::string_view bytes, std::string* reason) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const unsigned part = static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1u << 30));
      const int written = _write(_fileno(file_), bytes.data() + done, part);
      if (written <= 0) {
        *reason = std::strerror(written < 0 ? errno : ENOSPC);
        return done;
      }
      done += static_cast<size_t>(written);
    }
    return done;
  }

  int64_t size() override { return _filelengthi64(_fileno(file_)); }

 private:
  FILE* const file_;
};

}  // namespace

SmallFile readDiskFile(const std::string& path, size_t maxBytes) {
  int error = 0;
  bool notRegular = false;
  FILE* stream = openDiskFile(wideFromUtf8(path), L"rb", &error, &notRegular);
  if (notRegular) return SmallFile{true, kNotRegularFile, {}};
  SmallFile file = readSmallStream(stream, error, maxBytes);
  if (stream != nullptr) fclose(stream);
  return file;
}

std::unique_ptr<AppendFile> openDiskFileForAppending(const std::string& path, std::string* reason) {
  int error = 0;
  bool notRegular = false;
  FILE* file = openDiskFile(wideFromUtf8(path), L"ab", &error, &notRegular);
  if (file != nullptr) return std::make_unique<DiskAppendFile>(file);
  *reason = notRegular ? kNotRegularFile : error != 0 ? std::strerror(error) : "cause inconnue";
  return nullptr;
}

}  // namespace orbiloge

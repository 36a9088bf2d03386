// The Windows environment: the program as the box office runs it.
#include "platform/windows_api.h"

#include <sddl.h>

#include <conio.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/key_wait.h"
#include "platform/text.h"
#include "platform/windows_file.h"

namespace orbiloge {
namespace {

// The system's description of an error code, without its closing period
// and line end.
std::string systemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) message = utf8FromWide(text);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "erreur Windows " + std::to_string(error);
  return message;
}

// Whether `path` is there as a folder or a link rather than a file.
bool folderOrLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

// The identity of the file at `path`: "<volume serial number>-<file
// index>", both read from the file, which is opened for its attributes only,
// shared every way, and closed at once, so that the box-office application
// keeps its own access to it.
std::optional<std::string> identityOfFile(const std::string& path, std::string* reason) {
  HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = systemMessage(GetLastError());
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const BOOL known = GetFileInformationByHandle(file, &information);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (known == 0) {
    *reason = systemMessage(error);
    return std::nullopt;
  }
  char identity[64];
  std::snprintf(identity, sizeof(identity), "%08lx-%08lx%08lx",
                static_cast<unsigned long>(information.dwVolumeSerialNumber),
                static_cast<unsigned long>(information.nFileIndexHigh),
                static_cast<unsigned long>(information.nFileIndexLow));
  return std::string(identity);
}

// The name of the machine-wide lock on the identity of the file at `path`.
std::optional<std::string> identityLockName(const std::string& path, std::string* reason) {
  const std::optional<std::string> identity = identityOfFile(path, reason);
  if (!identity) return std::nullopt;
  return "orbiloge-" + *identity;
}

// A handle is a console when the console accepts a mode query on it; a file
// or a pipe does not.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Whether this process's window station is the one shown on screen: a
// scheduled task run whether anyone is logged on or not gets one of its own,
// never shown, whose windows count as visible all the same.
bool onVisibleWindowStation() {
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  return station != nullptr &&
         GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr) != 0 &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

// What waitsForKey decides on, as the system tells it now.
ConsoleFacts consoleFacts() {
  ConsoleFacts facts;
  facts.hasConsole = _isatty(_fileno(stdin)) != 0 && isConsole(GetStdHandle(STD_INPUT_HANDLE));
  const HWND window = GetConsoleWindow();
  facts.windowVisible =
      window != nullptr && IsWindowVisible(window) != 0 && onVisibleWindowStation();
  // The count of every process attached, however few the array holds.
  DWORD processes[4];
  facts.processCount = GetConsoleProcessList(processes, 4);
  return facts;
}

// Read from the wide environment block, so that a value outside the
// console's code page (a path, a password) arrives whole.
std::optional<std::string> wideEnvironmentValue(const char* name) {
  const wchar_t* value = _wgetenv(wideFromUtf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return utf8FromWide(value);
}

// The full path of the running program, or "" when Windows cannot tell.
std::wstring programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return std::wstring();
    // A path that filled the buffer may have been cut: try a larger one.
    if (length < size) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

// The folder of the running program, with its separator; "" when Windows
// cannot tell.
std::string folderOfProgram() {
  std::wstring path = programPath();
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::string();
  path.resize(slash + 1);
  return utf8FromWide(path);
}

// How colours are shown. In a console they are its text
// attributes; written elsewhere, only on request and then as ANSI escape
// sequences, the same as the POSIX build writes.
enum class ColourMode { kNone, kConsole, kAnsi };

ColourMode colourMode(bool outIsConsole, ColourChoice choice) {
  if (choice == ColourChoice::kNever) return ColourMode::kNone;
  if (choice == ColourChoice::kAlways)
    return outIsConsole ? ColourMode::kConsole : ColourMode::kAnsi;
  const std::optional<std::string> noColor = wideEnvironmentValue("NO_COLOR");
  if (noColor.has_value() && !noColor->empty()) return ColourMode::kNone;
  return outIsConsole ? ColourMode::kConsole : ColourMode::kNone;
}

class WindowsEnv : public Env {
 public:
  WindowsEnv()
      : out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        outIsConsole_(isConsole(out_)),
        colour_(colourMode(outIsConsole_, ColourChoice::kAuto)) {}

  int64_t unixSeconds() override { return static_cast<int64_t>(_time64(nullptr)); }

  bool localCalendar(int64_t seconds, std::tm* out) override {
    const __time64_t t = static_cast<__time64_t>(seconds);
    return _localtime64_s(out, &t) == 0;
  }

  void sleepMilliseconds(uint32_t milliseconds) override { Sleep(milliseconds); }

  // _getch reads the console itself: with standard input redirected it
  // would still wait for a key, so it is only called on a real console, and
  // only one someone can press a key in (waitsForKey).
  void waitForKey() override {
    if (!waitsForKey(consoleFacts())) return;
    fflush(stdout);
    _getch();
  }

  // A console shows UTF-16 correctly whatever its code page; a file or a
  // pipe receives the UTF-8 bytes unchanged.
  void writeOut(std::string_view utf8) override {
    if (utf8.empty()) return;
    if (outIsConsole_) {
      fflush(stdout);
      const std::wstring wide = wideFromUtf8(utf8);
      const wchar_t* next = wide.data();
      size_t left = wide.size();
      while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 16384));
        if (WriteConsoleW(out_, next, chunk, &written, nullptr) == 0 || written == 0) break;
        next += written;
        left -= written;
      }
      return;
    }
    fwrite(utf8.data(), 1, utf8.size(), stdout);
    fflush(stdout);
  }

  void setTextAttribute(int attribute) override {
    switch (colour_) {
      case ColourMode::kNone:
        return;
      case ColourMode::kConsole:
        fflush(stdout);
        SetConsoleTextAttribute(out_, static_cast<WORD>(attribute));
        return;
      case ColourMode::kAnsi:
        fputs(ansiColour(attribute), stdout);
        fflush(stdout);
        return;
    }
  }

  void chooseColour(ColourChoice choice) override { colour_ = colourMode(outIsConsole_, choice); }

  std::optional<std::string> environmentVariable(const char* name) override {
    return wideEnvironmentValue(name);
  }

  std::string programFolder() override { return folderOfProgram(); }

  SmallFile readSmallFile(const std::string& path, size_t maxBytes) override {
    return readDiskFile(path, maxBytes);
  }

  // A named mutex whose handle stays open for the process's life; Windows
  // closes the handle when the process ends, however it ends, and the mutex
  // goes with the last handle. Its existence is the lock: it is never owned
  // nor waited for. It lives in the Global namespace because a copy started
  // by the Task Scheduler at boot runs in another session than one started by
  // hand, and each session has a Local namespace of its own. A mutex made by
  // another user can be denied to this one: it exists all the same.
  LockFileResult acquireInstanceLock(const std::string& name, std::string* reason) override {
    if (heldLocks_.count(name) != 0) return LockFileResult::kHeld;
    const std::wstring mutexName = L"Global\\" + wideFromUtf8(name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
      if (error == ERROR_ACCESS_DENIED) return LockFileResult::kHeldElsewhere;
      *reason = systemMessage(error);
      return LockFileResult::kUnavailable;
    }
    if (error == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return LockFileResult::kHeldElsewhere;
    }
    heldLocks_[name] = mutex;
    return LockFileResult::kHeld;
  }

  LockFileResult lockFileIdentity(const std::string& path, std::string* reason) override {
    const std::optional<std::string> name = identityLockName(path, reason);
    if (!name) return LockFileResult::kUnavailable;
    const LockFileResult result = acquireInstanceLock(*name, reason);
    if (result == LockFileResult::kHeld) identityPaths_[path] = *name;
    return result;
  }

  // A folder is not opened: without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW
  // refuses it.
  std::optional<std::string> fileIdentity(const std::string& path) override {
    std::string reason;
    return identityOfFile(path, &reason);
  }

  LockState fileIdentityState(const std::string& path) override {
    const auto held = identityPaths_.find(path);
    if (held == identityPaths_.end()) return LockState::kNotHeld;
    std::string reason;
    const std::optional<std::string> name = identityLockName(path, &reason);
    return name && *name == held->second ? LockState::kCurrent : LockState::kReplaced;
  }

  LockState lockFileState(const std::string& path) override {
    return heldFiles_.count(path) != 0 ? LockState::kCurrent : LockState::kNotHeld;
  }

  // Closing a lock file deletes it (it was opened delete-on-close); closing
  // the last handle of an identity's mutex ends the mutex.
  void releaseFileLocks() override {
    for (const auto& [path, name] : identityPaths_) {
      const auto mutex = heldLocks_.find(name);
      if (mutex == heldLocks_.end()) continue;
      CloseHandle(mutex->second);
      heldLocks_.erase(mutex);
    }
    identityPaths_.clear();
    for (const auto& [path, file] : heldFiles_) CloseHandle(file);
    heldFiles_.clear();
  }

  bool canReadFile(const std::string& path, std::string* reason) override {
    const std::wstring widePath = wideFromUtf8(path);
    HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A folder is refused as "access denied": say what it is.
      const DWORD attributes = GetFileAttributesW(widePath.c_str());
      *reason = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? kNotRegularFile
                    : systemMessage(error);
      return false;
    }
    CloseHandle(file);
    return true;
  }

  // A folder or a link (symbolic link, junction) planted under the lock
  // file's name is not a lock file: opening it would read as "held by
  // another copy", or lock a file elsewhere. FILE_FLAG_OPEN_REPARSE_POINT
  // below keeps a link planted after this look from being followed.
  //
  // Delete-on-close needs the right to delete, so the file is made with full
  // rights for everyone: a copy started by another user must be able to open
  // it in its turn. While one handle is open the file exists and no other
  // open succeeds; when the last one closes, however the process ended, the
  // file goes. An open refused as "access denied" stands for a file being
  // deleted, unless the file is not there at all: then this process may not
  // create files in the folder.
  LockFileResult holdLockFile(const std::string& path, std::string* reason) override {
    if (heldFiles_.count(path) != 0) return LockFileResult::kHeld;
    const std::wstring widePath = wideFromUtf8(path);
    if (folderOrLink(widePath)) {
      *reason = kNotRegularFile;
      return LockFileResult::kUnavailable;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)", SDDL_REVISION_1,
                                                             &descriptor, nullptr) == 0) {
      descriptor = nullptr;
    }
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    const ULONGLONG deadline = GetTickCount64() + 2000;
    LockFileResult result = LockFileResult::kUnavailable;
    for (;;) {
      HANDLE file = CreateFileW(
          widePath.c_str(), GENERIC_READ | DELETE, 0, &attributes, OPEN_ALWAYS,
          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
          nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        heldFiles_[path] = file;
        result = LockFileResult::kHeld;
        break;
      }
      const DWORD error = GetLastError();
      bool taken = error == ERROR_SHARING_VIOLATION || error == ERROR_DELETE_PENDING ||
                   error == ERROR_LOCK_VIOLATION;
      if (error == ERROR_ACCESS_DENIED) {
        const DWORD missing = GetFileAttributesW(widePath.c_str()) == INVALID_FILE_ATTRIBUTES
                                  ? GetLastError()
                                  : ERROR_SUCCESS;
        taken = missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND;
      }
      if (!taken) {
        *reason = systemMessage(error);
        break;
      }
      if (GetTickCount64() >= deadline) {
        result = LockFileResult::kHeldElsewhere;
        break;
      }
      Sleep(100);
    }
    if (descriptor != nullptr) LocalFree(descriptor);
    return result;
  }

  bool isRegularFile(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(wideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool replaceFile(const std::string& from, const std::string& to, std::string* reason) override {
    if (MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING) != 0) {
      return true;
    }
    *reason = systemMessage(GetLastError());
    return false;
  }

  std::unique_ptr<AppendFile> openForAppending(const std::string& path,
                                               std::string* reason) override {
    return openDiskFileForAppending(path, reason);
  }

  std::optional<std::string> readFileStart(const std::string& path, size_t maxBytes) override {
    FILE* file = _wfopen(wideFromUtf8(path).c_str(), L"rb");
    if (file == nullptr) return std::nullopt;
    std::string start(maxBytes, '\0');
    start.resize(fread(start.data(), 1, maxBytes, file));
    fclose(file);
    return start;
  }

  EntryKind entryKind(const std::string& path, std::string* problem) override {
    return entryKindOf(path, problem);
  }

  bool renameToFreeName(const std::string& from, const std::string& to,
                        std::string* reason) override {
    return renameIfFree(from, to, reason);
  }

  std::string folderOf(const std::string& path) override { return folderOfPath(path, true); }

  std::string fullPath(const std::string& path) override {
    const std::wstring wide = wideFromUtf8(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return utf8FromWide(full);
  }

 private:
  const HANDLE out_;
  const bool outIsConsole_;
  ColourMode colour_;
  // The mutexes this process made and the lock files it holds open, to
  // their handles, closed only by releaseFileLocks; and each name
  // lockFileIdentity was asked with, to its identity's mutex.
  std::map<std::string, HANDLE> heldLocks_;
  std::map<std::string, HANDLE> heldFiles_;
  std::map<std::string, std::string> identityPaths_;
};

}  // namespace

std::unique_ptr<Env> newPlatformEnv() { return std::make_unique<WindowsEnv>(); }

}  // namespace orbiloge

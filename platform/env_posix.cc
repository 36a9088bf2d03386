// The POSIX environment: the Linux build that the tests and the demo run.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "platform/env.h"
#include "platform/posix_file.h"

namespace orbiloge {
namespace {

// Opens the regular file at `path` for reading, or gives null with *error
// (the errno of the failed open) or *notRegular set.
std::FILE* openRegularForReading(const std::string& path, int* error, bool* notRegular) {
  const RegularFile file = openRegularFile(path, O_RDONLY);
  if (file.fd < 0) {
    *error = file.error;
    *notRegular = file.error == 0;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(file.fd, "rb");
  if (stream == nullptr) {
    *error = errno;
    ::close(file.fd);
  }
  return stream;
}

// Why openRegularFile refused a file: the system's text, or that it is not a
// regular file.
std::string refusal(const RegularFile& file) {
  return file.error != 0 ? std::strerror(file.error) : kNotRegularFile;
}

// A descriptor opened for appending, written with the system's own calls.
class PosixAppendFile : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }

  size_t append(std::string_view bytes, std::string* reason) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        *reason = std::strerror(written < 0 ? errno : ENOSPC);
        return done;
      }
      done += static_cast<size_t>(written);
    }
    return done;
  }

  int64_t size() override {
    struct stat status;
    return ::fstat(fd_, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
  }

 private:
  const int fd_;
};

// The folder of the running program, as the kernel names it.
std::string folderOfProgram() {
  std::string program(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
  if (length <= 0 || static_cast<size_t>(length) >= program.size()) return std::string();
  program.resize(static_cast<size_t>(length));
  return std::filesystem::path(program).remove_filename().string();
}

// Colour codes only where they will be read as such.
bool wantColour(ColourChoice choice) {
  if (choice == ColourChoice::kAlways) return true;
  if (choice == ColourChoice::kNever) return false;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  return isatty(STDOUT_FILENO) != 0;
}

// An exclusive flock on the open descriptor `fd`, without waiting. Anything
// but kHeld closes `fd`.
LockFileResult flockHeld(int fd, std::string* reason) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return LockFileResult::kHeld;
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return LockFileResult::kHeldElsewhere;
  *reason = std::strerror(error);
  return LockFileResult::kUnavailable;
}

class PosixEnv : public Env {
 public:
  PosixEnv() : colour_(wantColour(ColourChoice::kAuto)) {}

  int64_t unixSeconds() override { return static_cast<int64_t>(::time(nullptr)); }

  bool localCalendar(int64_t seconds, std::tm* out) override {
    const time_t t = static_cast<time_t>(seconds);
    return ::localtime_r(&t, out) != nullptr;
  }

  void sleepMilliseconds(uint32_t milliseconds) override {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(milliseconds / 1000);
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&ts, &ts) != 0) {
    }
  }

  void waitForKey() override {
    if (isatty(STDIN_FILENO) == 0) return;
    std::fflush(stdout);
    struct termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char c;
    (void)!::read(STDIN_FILENO, &c, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  }

  void writeOut(std::string_view utf8) override {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  }

  void setTextAttribute(int attribute) override {
    if (!colour_) return;
    std::fputs(ansiColour(attribute), stdout);
    std::fflush(stdout);
  }

  void chooseColour(ColourChoice choice) override { colour_ = wantColour(choice); }

  std::optional<std::string> environmentVariable(const char* name) override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::string programFolder() override { return folderOfProgram(); }

  SmallFile readSmallFile(const std::string& path, size_t maxBytes) override {
    bool notRegular = false;
    int error = 0;
    std::FILE* stream = openRegularForReading(path, &error, &notRegular);
    if (notRegular) return SmallFile{true, kNotRegularFile, {}};
    SmallFile file = readSmallStream(stream, error, maxBytes);
    if (stream != nullptr) std::fclose(stream);
    return file;
  }

  // An flock on ${TMPDIR:-/tmp}/<name>.lock, its descriptor kept open for the
  // process's life: the kernel drops the lock with the last descriptor, so a
  // killed process leaves no lock, only an empty file that the next run
  // takes again. The file is never written nor removed (removing it would let
  // a later run lock a new file while an older one still holds the old).
  LockFileResult acquireInstanceLock(const std::string& name, std::string* reason) override {
    if (heldLocks_.count(name) != 0) return LockFileResult::kHeld;
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    path += "/" + name + ".lock";
    // No symbolic link is followed in a folder every user can write to. A
    // file made by another user may only be readable, which is enough for
    // flock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && errno == EACCES) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) {
      *reason = std::strerror(errno);
      return LockFileResult::kUnavailable;
    }
    const LockFileResult result = flockHeld(fd, reason);
    if (result == LockFileResult::kHeld) heldLocks_[name] = fd;
    return result;
  }

  // Opened without O_NOFOLLOW: the database may be reached through a link,
  // and what is locked is the file at its end.
  LockFileResult lockFileIdentity(const std::string& path, std::string* reason) override {
    const RegularFile file = openRegularFile(path, O_RDONLY);
    if (file.fd < 0) {
      *reason = refusal(file);
      return LockFileResult::kUnavailable;
    }
    const int fd = file.fd;
    // A second open of a file this process holds would conflict with its
    // own lock.
    const std::pair<dev_t, ino_t> identity(file.status.st_dev, file.status.st_ino);
    if (heldIdentities_.count(identity) != 0) {
      ::close(fd);
      identityPaths_[path] = identity;
      return LockFileResult::kHeld;
    }
    const LockFileResult result = flockHeld(fd, reason);
    if (result == LockFileResult::kHeld) {
      heldIdentities_[identity] = fd;
      identityPaths_[path] = identity;
    }
    return result;
  }

  bool canReadFile(const std::string& path, std::string* reason) override {
    const RegularFile file = openRegularFile(path, O_RDONLY);
    if (file.fd < 0) {
      *reason = refusal(file);
      return false;
    }
    ::close(file.fd);
    return true;
  }

  // The file is made with O_EXCL so that only the process that made it sets
  // its mode: the umask would otherwise keep other users from opening it for
  // writing, and a file someone else made is left as it is. Another user's
  // file that is only readable is opened for reading, which is enough for
  // flock. O_NOFOLLOW: the database folder may be writable by others, and a
  // link planted under the lock's name must not make this process open, let
  // alone create, a file elsewhere. O_NONBLOCK: a FIFO planted there must not
  // block the open; it is refused below.
  LockFileResult holdLockFile(const std::string& path, std::string* reason) override {
    if (heldFiles_.count(path) != 0) return LockFileResult::kHeld;
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = -1;
    // A file removed between the two opens is made again.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
      if (fd >= 0) {
        (void)::fchmod(fd, 0666);
        break;
      }
      if (errno != EEXIST) break;
      fd = ::open(path.c_str(), O_RDWR | kFlags);
      if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
      }
      if (fd < 0 && errno != ENOENT) break;
    }
    if (fd < 0) {
      *reason = std::strerror(errno);
      return LockFileResult::kUnavailable;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      *reason = kNotRegularFile;
      return LockFileResult::kUnavailable;
    }
    const LockFileResult result = flockHeld(fd, reason);
    if (result == LockFileResult::kHeld) heldFiles_[path] = fd;
    return result;
  }

  std::optional<std::string> fileIdentity(const std::string& path) override {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }

  // The path is followed to the file at its end, as lockFileIdentity
  // follows it.
  LockState fileIdentityState(const std::string& path) override {
    const auto held = identityPaths_.find(path);
    if (held == identityPaths_.end()) return LockState::kNotHeld;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return LockState::kReplaced;
    return std::make_pair(status.st_dev, status.st_ino) == held->second ? LockState::kCurrent
                                                                        : LockState::kReplaced;
  }

  // Not followed: holdLockFile never opens a link planted under the name.
  LockState lockFileState(const std::string& path) override {
    const auto held = heldFiles_.find(path);
    if (held == heldFiles_.end()) return LockState::kNotHeld;
    struct stat named;
    struct stat open;
    if (::lstat(path.c_str(), &named) != 0 || ::fstat(held->second, &open) != 0) {
      return LockState::kReplaced;
    }
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino ? LockState::kCurrent
                                                                      : LockState::kReplaced;
  }

  // Closing the descriptor drops its flock. No database connection is open
  // on the file when this runs (the import opens one per window), so the
  // engine's own fcntl locks, which any close on the file would drop, are
  // not in play.
  void releaseFileLocks() override {
    for (const auto& [identity, fd] : heldIdentities_) ::close(fd);
    for (const auto& [path, fd] : heldFiles_) ::close(fd);
    heldIdentities_.clear();
    identityPaths_.clear();
    heldFiles_.clear();
  }

  bool isRegularFile(const std::string& path) override {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }

  bool replaceFile(const std::string& from, const std::string& to, std::string* reason) override {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *reason = std::strerror(errno);
    return false;
  }

  // O_NONBLOCK (openRegularFile) keeps a FIFO without a reader from
  // blocking the open; one with a reader would take the lines away.
  std::unique_ptr<AppendFile> openForAppending(const std::string& path,
                                               std::string* reason) override {
    const RegularFile opened = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (opened.fd < 0) {
      *reason = refusal(opened);
      return nullptr;
    }
    return std::make_unique<PosixAppendFile>(opened.fd);
  }

  std::optional<std::string> readFileStart(const std::string& path, size_t maxBytes) override {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string start(maxBytes, '\0');
    start.resize(std::fread(start.data(), 1, maxBytes, file));
    std::fclose(file);
    return start;
  }

  EntryKind entryKind(const std::string& path, std::string* problem) override {
    return entryKindOf(path, problem);
  }

  bool renameToFreeName(const std::string& from, const std::string& to,
                        std::string* reason) override {
    return renameIfFree(from, to, reason);
  }

  std::string folderOf(const std::string& path) override { return folderOfPath(path, false); }

  std::string fullPath(const std::string& path) override {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) return path;
    // A folder on the way that cannot be searched stops the resolution of
    // links there; the rest is still made absolute and tidied.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    return resolved.string();
  }

 private:
  bool colour_;
  // Lock name, lock file path, or locked file's device and inode, to the
  // open descriptor that holds it; closed only by releaseFileLocks.
  std::map<std::string, int> heldLocks_;
  std::map<std::string, int> heldFiles_;
  std::map<std::pair<dev_t, ino_t>, int> heldIdentities_;
  // Each name lockFileIdentity was asked with, to the identity it locked.
  std::map<std::string, std::pair<dev_t, ino_t>> identityPaths_;
};

}  // namespace

std::unique_ptr<Env> newPlatformEnv() { return std::make_unique<PosixEnv>(); }

}  // namespace orbiloge

// Every call the program makes to the operating system, behind one small
// interface so that tests can replace the clock, the console, the
// environment variables, the files the program reads and writes, and their
// paths. The database engines and libcurl reach the system on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbiloge {

// Console colour attributes, as the Windows console numbers them.
enum ConsoleAttribute : int {
  kAttrCreated = 10,      // bright green: a reservation stored
  kAttrError = 12,        // bright red
  kAttrWarning = 14,      // bright yellow
  kAttrNormal = 15,       // bright white, set again after every coloured line
  kAttrSystemError = 20,  // red on blue: a failure that ended an import run
};

// The ANSI escape sequence that stands for `attribute` where output is not a
// Windows console: bright green, bright red, bright yellow, red on blue, and
// the terminal's own colours for kAttrNormal and anything else.
const char* ansiColour(int attribute);

// What became of an attempt to take a lock: a lock file (Env::holdLockFile),
// or a lock of this machine (Env::acquireInstanceLock,
// Env::lockFileIdentity).
enum class LockFileResult {
  kHeld,           // this process holds it until it ends
  kHeldElsewhere,  // another running process holds it
  kUnavailable,    // the lock cannot be made, opened or taken
};

// Whether a lock this process took under a name (Env::lockFileIdentity,
// Env::holdLockFile) is still on the file that the name gives now. A
// database folder restored from a backup while the program runs puts new
// files under the old names, which the old locks no longer guard.
enum class LockState {
  kCurrent,   // the name gives the very file that is locked
  kReplaced,  // the name gives another file, or none: the lock guards nothing
  kNotHeld,   // nothing is locked under that name
};

// Whether the console shows colours: as the user chose ("always", "never"),
// or, left to the platform, only on a console and never when the NO_COLOR
// variable is set to a value.
enum class ColourChoice { kAuto, kAlways, kNever };

// What is said of a file that is there but is not a regular file (a FIFO, a
// device, a folder): it is never opened for a blocking read or a write. The
// one spelling of that refusal, on every platform.
constexpr char kNotRegularFile[] = "pas un fichier ordinaire";

// What a path names itself, a symbolic link not followed (Env::entryKind).
enum class EntryKind {
  kMissing,  // nothing, or a folder on the way that is missing
  kRegular,  // a regular file
  kOther,    // a folder, a link, a FIFO, a device...
  kUnknown,  // the system cannot tell
};

// A file open for appending (Env::openForAppending), closed when destroyed.
// Writes go straight to the system, never through a buffer that could write
// a failed part later.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Writes `bytes` at the end of the file; the count the file took. When not
  // all of them, *reason is the system's description of why (a full disk,
  // the file's size limit).
  virtual size_t append(std::string_view bytes, std::string* reason) = 0;
  // The file's size in bytes; -1 when the system cannot tell.
  virtual int64_t size() = 0;
};

// A small file read whole (Env::readSmallFile).
struct SmallFile {
  // Whether there is something at the path.
  bool found = false;
  // Why what is there could not be read; empty when it was read.
  std::string problem;
  // The whole content, when it was read.
  std::string text;
};

// Reads at most `maxBytes` from `stream`, a file opened for reading; or,
// when `stream` is null, tells from `openError`, the errno of the failed
// opening, that there is no file (ENOENT, ENOTDIR) or a problem. More than
// `maxBytes` is a problem ("plus de N octets"). Does not close `stream`.
// Shared by the platforms' environments.
SmallFile readSmallStream(std::FILE* stream, int openError, size_t maxBytes);

// The platforms' shared parts of Env::entryKind, Env::renameToFreeName and
// Env::folderOf (with `backslash`, "\" separates too), through the standard
// library's file system.
EntryKind entryKindOf(const std::string& path, std::string* problem);
bool renameIfFree(const std::string& from, const std::string& to, std::string* reason);
std::string folderOfPath(const std::string& path, bool backslash);

class Env {
 public:
  virtual ~Env() = default;

  // Seconds since 1 January 1970 UTC.
  virtual int64_t unixSeconds() = 0;
  // Breaks a count of seconds down into local calendar time by the machine's
  // time zone rules; false when the platform cannot.
  virtual bool localCalendar(int64_t unixSeconds, std::tm* out) = 0;

  // Blocks the calling thread.
  virtual void sleepMilliseconds(uint32_t milliseconds) = 0;

  // Waits for one key press without echo, but only when someone can press
  // it: an unattended run never blocks here.
  //   POSIX: when standard input is a terminal.
  //   Windows: as waitsForKey (key_wait.h) decides, from the console's
  //   window and the processes that share it.
  virtual void waitForKey() = 0;

  // Writes UTF-8 text to standard output as it is.
  virtual void writeOut(std::string_view utf8) = 0;
  // Sets the colour of the text written after it. Only ever called with one
  // of the ConsoleAttribute values.
  virtual void setTextAttribute(int attribute) = 0;

  // Decides whether setTextAttribute shows colours from here on. Until it is
  // called, as for kAuto.
  virtual void chooseColour(ColourChoice choice) = 0;

  // The variable `name` of the process environment as UTF-8, as it stands;
  // nothing when it is not set.
  virtual std::optional<std::string> environmentVariable(const char* name) = 0;

  // The folder of the running program (UTF-8), ending with its separator,
  // so that a file name may follow it; "" when the platform cannot tell.
  virtual std::string programFolder() = 0;

  // The whole of the regular file at `path` (UTF-8), of at most `maxBytes`.
  // Anything but a regular file (a folder, a device, a FIFO) is found and
  // refused with kNotRegularFile, without waiting on it.
  virtual SmallFile readSmallFile(const std::string& path, size_t maxBytes) = 0;

  // Takes the machine-wide lock `name` (letters, digits and '-') for the rest
  // of the process's life: for a database that is no file, which has no
  // identity to lock. The operating system lets go of it when the process
  // ends in any way, killed or crashed included, so it is never left behind.
  // kHeld also when this process already held it; kHeldElsewhere when another
  // running process holds it; kUnavailable, with *reason set to the system's
  // description, when it cannot be made.
  //   POSIX: flock on ${TMPDIR:-/tmp}/<name>.lock.
  //   Windows: a named mutex in the Global namespace.
  virtual LockFileResult acquireInstanceLock(const std::string& name, std::string* reason) = 0;

  // Takes, for the rest of the process's life, this machine's lock on the
  // identity of the existing file `path` (UTF-8): every name of the file (a
  // hard link, a symbolic link, any spelling of the path) reaches the one
  // lock, whoever the user and whatever the temporary folder. Results as
  // acquireInstanceLock; asked again for a file it holds, by any name, gives
  // kHeld. The operating system lets go of it when the process ends.
  //   POSIX: flock on the file itself, opened for reading only. It is apart
  //   from the fcntl record locks that database engines take on the file
  //   (SQLite's), so it never stands in the way of a read or a write.
  //   Windows: a named mutex "Global\orbiloge-<volume serial number>-<file
  //   index>", both read from the file (GetFileInformationByHandle). Another
  //   user can make that mutex first, which stops every copy as "already
  //   running": the cost of a name every session sees.
  virtual LockFileResult lockFileIdentity(const std::string& path, std::string* reason) = 0;

  // Whether the file at `path` (UTF-8, relative to the working folder) is
  // there and this process may read it. When not, *reason gives the system's
  // description of what failed ("pas un fichier ordinaire" for a folder or
  // anything else that holds no data). Only opens the file, sharing it with
  // whoever has it open, and closes it again.
  virtual bool canReadFile(const std::string& path, std::string* reason) = 0;

  // Holds an exclusive lock on the file at `path` (UTF-8) for the rest of the
  // process's life, creating the file, empty and readable and writable by
  // every user, when it is missing. A process on another machine that reaches
  // the same file through a network share sees the lock as well. The
  // operating system lets go of it when the process ends in any way. Asked
  // again for a path it holds, gives kHeld. kUnavailable sets *reason to the
  // system's description of what failed.
  //   POSIX: flock on the file, which needs no right to write it; the file
  //   stays when the process ends (removing it would let a later process lock
  //   a new file while an older one still holds the old).
  //   Windows: the file opened with no sharing and deleted when closed. A
  //   file that another process holds, or that one which just stopped is
  //   still deleting, is tried again for two seconds before it counts as
  //   held elsewhere.
  virtual LockFileResult holdLockFile(const std::string& path, std::string* reason) = 0;

  // The identity of the existing file at `path` (UTF-8), as
  // lockFileIdentity reads it, links followed: every name of one file gives
  // one identity, and another file put under the name (a restored copy
  // renamed over it) another, so that what was noted of a file can be
  // matched with it later, in another process. Nothing when no file is
  // there (a folder is none) or it cannot be read.
  //   POSIX: "<st_dev>:<st_ino>" in decimal.
  //   Windows: "<volume serial number>-<file index>" in hexadecimal, the
  //   name of the identity's mutex without "orbiloge-".
  virtual std::optional<std::string> fileIdentity(const std::string& path) = 0;

  // Whether `path` still names the file whose identity this process locked
  // through lockFileIdentity(path), asked with that same text: kReplaced when
  // it names another file (a restored copy) or none. Only looks: takes and
  // drops nothing.
  virtual LockState fileIdentityState(const std::string& path) = 0;

  // Whether `path` still names the lock file this process holds through
  // holdLockFile(path): kReplaced when that file was removed, renamed away or
  // replaced by another under its name.
  //   POSIX: the path's device and inode against the held descriptor's.
  //   Windows: a file held open without sharing can be neither removed nor
  //   renamed, nor can its folder, so a held lock file is always kCurrent.
  virtual LockState lockFileState(const std::string& path) = 0;

  // Lets go of every lock taken through lockFileIdentity and holdLockFile,
  // so that they can be taken again on the files the names give now. The
  // machine-wide locks of acquireInstanceLock stay. POSIX: lock files stay
  // where they are, as when the process ends.
  virtual void releaseFileLocks() = 0;

  // Whether `path` (UTF-8, relative to the working folder) names an existing
  // file (POSIX: a regular file; Windows: anything but a folder).
  virtual bool isRegularFile(const std::string& path) = 0;

  // Opens the file at `path` (UTF-8) for appending, creating it, readable and
  // writable by every user the umask lets, when it is missing; never
  // truncates. Only an existing regular file (a link to one counts) or a new
  // one is opened, and the call never waits: anything else (a FIFO, a
  // device, a folder) is refused with kNotRegularFile before a byte could
  // reach it. Null when refused or when it cannot be opened, with *reason
  // the system's description.
  virtual std::unique_ptr<AppendFile> openForAppending(const std::string& path,
                                                       std::string* reason) = 0;

  // The first `maxBytes` of the file at `path` (UTF-8), or fewer when it is
  // shorter; nothing when it cannot be opened. Shares the file with readers
  // and writers alike, so that a database in use can be looked at.
  virtual std::optional<std::string> readFileStart(const std::string& path, size_t maxBytes) = 0;

  // What `path` (UTF-8) names, a symbolic link at its end not followed;
  // kUnknown sets *problem to the system's description.
  virtual EntryKind entryKind(const std::string& path, std::string* problem) = 0;

  // Gives the file at `from` (UTF-8) the name `to`, which must be free:
  // anything already there is left as it is and the call fails. False, with
  // *reason the system's description, when it cannot.
  virtual bool renameToFreeName(const std::string& from, const std::string& to,
                                std::string* reason) = 0;

  // Gives the file at `from` (UTF-8) the name `to`, replacing a file of that
  // name, in one step. False, with *reason the system's description, when it
  // cannot: the file is then as it was.
  //   Windows: MoveFileExW, which fails while another process holds the
  //   file open without sharing its deletion (most programs that open it).
  virtual bool replaceFile(const std::string& from, const std::string& to, std::string* reason) = 0;

  // `path` (UTF-8) made absolute against the working folder and free of "."
  // and ".." steps. On POSIX the symbolic links in the part that exists are
  // resolved too, so that every name of one file gives one path.
  virtual std::string fullPath(const std::string& path) = 0;

  // The folder of the full path `path`: the text before its last separator,
  // or the root itself ("/", "C:\") for a file in the root; "" when there
  // is no separator.
  //   POSIX: "/" only; a backslash is a character of a file name.
  //   Windows: "/" and "\".
  virtual std::string folderOf(const std::string& path) = 0;
};

// The environment in use: the platform's own unless a test installed another.
Env& env();
// Installs `replacement` (not owned) for the current process; nullptr puts the
// platform's own back. For tests.
void setEnvForTesting(Env* replacement);

// The platform's own environment (env_posix.cc or env_windows.cc).
std::unique_ptr<Env> newPlatformEnv();

}  // namespace orbiloge

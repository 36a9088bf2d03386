// Opening a file that must be a regular one, on POSIX systems: the settings
// file, the log file and the database are names an operator types, and a
// FIFO, a device or a folder put in their place must be refused, never
// waited on.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace orbiloge {

struct RegularFile {
  int fd = -1;         // open, in blocking mode; -1 when refused
  int error = 0;       // errno of the failed open; 0 when refused as not regular
  struct stat status;  // what fstat saw of the open file
};

// Opens `path` with `flags` (O_CLOEXEC and O_NONBLOCK are added) and `mode`,
// and keeps it only when it is a regular file. A path that already names
// anything else is not even opened (opening a device can act on it);
// O_NONBLOCK keeps a FIFO put there after that check from blocking the open
// (ENXIO, for a write, counts as not regular), and fstat then sees what was
// opened. The descriptor is handed back in blocking mode; the caller closes
// it.
RegularFile openRegularFile(const std::string& path, int flags, mode_t mode = 0);

}  // namespace orbiloge

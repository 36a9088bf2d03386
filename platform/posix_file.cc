/*
 * Opens a path only when it is a regular file. stat refuses a name that already names something
 * else, open adds O_CLOEXEC and O_NONBLOCK, fstat checks what was opened, and blocking mode is
 * restored at the end.
 */
#include "platform/posix_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace orbiloge {

RegularFile openRegularFile(const std::string& path, int flags, mode_t mode) {
  RegularFile file;
  if (::stat(path.c_str(), &file.status) == 0 && !S_ISREG(file.status.st_mode)) return file;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) {
    // ENXIO: a FIFO without a reader, put there after the check.
    if (errno != ENXIO) file.error = errno;
    return file;
  }
  // Refused after opening: error stays 0, so the caller reads this as "not regular" rather than as
  // an errno.
  if (::fstat(fd, &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
    ::close(fd);
    return file;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  file.fd = fd;
  return file;
}

}  // namespace orbiloge

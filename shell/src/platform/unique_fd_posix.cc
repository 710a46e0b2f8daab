/*
 * reset() with the descriptor already held keeps it open; close() empties the holder even on
 * failure.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace tovemark::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  int fd = release();
  if (fd >= 0 && ::close(fd) != 0) return errno;
  return 0;
}

}  // namespace tovemark::platform

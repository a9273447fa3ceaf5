/*
 * Closes the descriptor held, if there is one, before taking the new one.
 */
#include "platform/process/fd.h"

#include <unistd.h>

namespace pelm::platform {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace pelm::platform

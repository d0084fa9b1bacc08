/*
 * Moves a descriptor numbered 0 to 3 or above, keeping close-on-exec on the copy.
 */
#include "rpc/events/event_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

namespace quiver {

int keep_off_descriptor_zero(int fd) {
  if (fd != 0) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fd;
  ::close(fd);
  return moved;
}

}  // namespace quiver

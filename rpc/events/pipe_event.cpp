#include "rpc/events/pipe_event.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "rpc/core/except.h"
#include "rpc/events/event_descriptor.h"

namespace quiver {

pipe_event_t::pipe_event_t() : logger_("pipe_event") {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    logger_.error("cannot make the pipe of an event: %s", std::strerror(errno));
    throw except_t(rc::resource_error);
  }
  read_fd_ = keep_off_descriptor_zero(fds[0]);
  write_fd_ = fds[1];
}

pipe_event_t::~pipe_event_t() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

void pipe_event_t::signal() {
  std::int32_t expected = 0;
  if (!signalled_.compare_exchange_strong(expected, 1)) return;
  const char byte = '*';
  ssize_t n;
  do {
    n = ::write(write_fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) return;
  const int error = errno;
  signalled_.store(0);
  if (error == EAGAIN) {
    logger_.warning("event pipe is full");
    return;
  }
  logger_.error("cannot signal an event: %s", std::strerror(error));
  throw except_t(rc::resource_error);
}

void pipe_event_t::reset() {
  if (signalled_.load() == 0) return;
  // Drain every byte, then clear the flag. A signal that lands between the
  // two writes nothing; its work is seen by the handler that runs after this
  // reset. Clearing first could let a new byte be drained with the flag left
  // set, and the event would never fire again.
  char bytes[16];
  for (;;) {
    const ssize_t n = ::read(read_fd_, bytes, sizeof bytes);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      logger_.error("cannot reset an event: %s", std::strerror(errno));
      throw except_t(rc::resource_error);
    }
    break;
  }
  signalled_.store(0);
}

}  // namespace quiver

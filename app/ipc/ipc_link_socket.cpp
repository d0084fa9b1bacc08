#include "app/ipc/ipc_link_socket.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/sync/poll_wait.h"

namespace app {

ipc_link_socket_t::ipc_link_socket_t(int fd) : fd_(fd) {}

ipc_link_socket_t::~ipc_link_socket_t() {
  if (fd_ >= 0) ::close(fd_);
}

void ipc_link_socket_t::signal() {
  if (fd_ < 0 || hung_up()) return;
  static constexpr char byte = '*';
  // Bounded: EINTR is the only reason to try again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (::send(fd_, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1 || errno != EINTR) return;
  }
}

void ipc_link_socket_t::drain() {
  if (fd_ < 0 || hung_up()) return;
  char bytes[256];
  bool ended = false;
  // Bounded: a peer that keeps signalling is read again on the next wake.
  for (int round = 0; round < 16 && !ended; ++round) {
    const ssize_t got = ::recv(fd_, bytes, sizeof(bytes), MSG_DONTWAIT);
    if (got > 0 || (got < 0 && errno == EINTR)) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    ended = true;
  }
  if (!ended) return;
  // The end, or an error that ends the link all the same.
  std::lock_guard<std::mutex> guard(end_lock_);
  if (hung_up_.exchange(true, std::memory_order_acq_rel)) return;
  const int quiet = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (quiet >= 0) {
    // In place, so a wait set polling the number sees the quiet one.
    ::dup3(quiet, fd_, O_CLOEXEC);
    ::close(quiet);
  }
}

void ipc_link_socket_t::reset(std::uint32_t) { drain(); }

std::int32_t ipc_link_socket_t::wait_for(std::uint32_t milliseconds) {
  if (fd_ < 0) return base::wait_error;
  const std::int32_t waited = base::wait_readable(fd_, milliseconds);
  if (waited == base::wait_signalled) drain();
  return waited;
}

}  // namespace app

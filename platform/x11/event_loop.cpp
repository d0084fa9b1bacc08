#include "platform/x11/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/thread_name.h"
#include "platform/x11/x_connection.h"

namespace platform::x11 {

void event_loop_t::start(display_ptr_t display, const char* name, step_t step) {
  display_ = std::move(display);
  name_ = name;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopping_ = false;
  thread_ = std::thread([this, step = std::move(step)] { run(step); });
}

void event_loop_t::stop() {
  stopping_ = true;
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
  wake_fd_ = -1;
  display_.reset();
}

void event_loop_t::run(step_t step) {
  set_current_thread_name(name_);
  Display* display = display_.get();
  int wait_ms = 0;
  while (!stopping_) {
    if (connection_lost(display)) {
      step(nullptr);
      break;
    }
    // Only events already read need no wait; asking Xlib to read would
    // meet a dead server inside Xlib.
    const int timeout = XEventsQueued(display, QueuedAlready) > 0 ? 0 : wait_ms;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    ::poll(fds, 2, timeout);
    if (stopping_) break;
    // A server that closed its end is noticed here, before any Xlib call.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      mark_connection_lost(display);
      continue;
    }
    wait_ms = step(display);
    if (wait_ms < 0) break;
    if (wait_ms == 0) wait_ms = 1;
  }
}

}  // namespace platform::x11

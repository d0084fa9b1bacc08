/*
 * Runs an event loop for one thread: each wait() polls the recorded descriptors, fires due timers
 * and hands at most one ready event to its subscribers. run() repeats wait() without a time limit
 * until quit() signals the wake event or clears running_. The wake event sits in the same map as
 * the others, so a quit interrupts a blocked poll.
 */
#include "rpc/events/thread_dispatcher.h"

#include <errno.h>
#include <poll.h>

#include <cstring>
#include <vector>

#include "rpc/core/except.h"

namespace quiver {

thread_event_dispatcher_t::thread_event_dispatcher_t(clock_fn_t clock)
    : logger_("event_dispatcher"), timers_(std::move(clock), 0) {
  wake_ = event_ref_t(new pipe_event_t());
  add_event(wake_.get());
}

thread_event_dispatcher_t::~thread_event_dispatcher_t() { close(); }

void thread_event_dispatcher_t::add_event(i_waitable_t* event) {
  if (!event) return;
  // The first event of a descriptor stays.
  events_.emplace(event->fd(), waitable_ref_t(event));
}

void thread_event_dispatcher_t::remove_event(i_waitable_t* event) {
  if (!event) return;
  auto it = events_.find(event->fd());
  // An event that lost its descriptor to an earlier one was not recorded, so removing it must
  // leave the earlier one in place.
  if (it != events_.end() && it->second.get() == event) events_.erase(it);
}

std::uint32_t thread_event_dispatcher_t::wait(std::uint32_t timeout_ms) {
  last_event_.reset();
  // poll() has no descriptor limit, so every recorded event is watched.
  std::vector<pollfd> fds;
  fds.reserve(events_.size());
  for (const auto& [fd, event] : events_) fds.push_back(pollfd{fd, POLLIN, 0});
  const std::uint32_t effective = timers_.effective_timeout(timeout_ms);
  // An effective timeout of 0 means no limit, which poll() spells -1.
  const int poll_timeout =
      effective == 0 ? -1 : static_cast<int>(std::min<std::uint32_t>(effective, INT32_MAX));
  int ready;
  do {
    ready = ::poll(fds.data(), fds.size(), poll_timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    logger_.error("poll failed: %s", std::strerror(errno));
    throw except_t(rc::e_unexpected);
  }
  if (ready == 0) {
    timers_.fire_due();
    return wait_timeout;
  }
  // The map orders descriptors, so the lowest ready one wins; the others stay readable for the
  // next wait.
  for (const pollfd& p : fds) {
    if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    auto it = events_.find(p.fd);
    if (it == events_.end()) {
      logger_.error("descriptor %d is ready but belongs to no event", p.fd);
      continue;
    }
    // This reference keeps the event alive if a timer or subscriber removes it.
    waitable_ref_t event = it->second;
    timers_.fire_due();
    event->reset();
    if (event.get() == static_cast<i_waitable_t*>(wake_.get())) return wait_quit;
    last_event_ = event;
    subscribers_.dispatch(event.get());
    return wait_event;
  }
  timers_.fire_due();
  return wait_timeout;
}

void thread_event_dispatcher_t::close() {
  last_event_.reset();
  events_.clear();
  subscribers_.clear();
  timers_.remove_all();
}

void thread_event_dispatcher_t::run() {
  while (running_.load()) {
    if (wait(0) == wait_quit) break;
  }
  // Rearmed so that run() can be called again.
  running_.store(true);
  if (wake_) wake_->reset();
}

void thread_event_dispatcher_t::quit() {
  if (wake_) wake_->signal();
  running_.store(false);
}

}  // namespace quiver

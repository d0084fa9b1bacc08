/*
 * Polls the source on a thread of its own and passes on each answer that differs from the last.
 * One mutex guards the state and the stop flag; it is let go around the query and the listener
 * call, so a slow one holds up neither a reader nor the setting of the flag.
 */
#include "platform/display/screen_state.h"

namespace platform {

screen_state_watch_t::screen_state_watch_t(i_screen_state_source_t& source, listener_t listener,
                                           std::chrono::milliseconds interval)
    : source_(source), listener_(std::move(listener)), interval_(interval) {
  thread_ = std::thread([this] { run(); });
}

screen_state_watch_t::~screen_state_watch_t() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

screen_state_t screen_state_watch_t::current() const {
  std::lock_guard<std::mutex> guard(lock_);
  return current_;
}

void screen_state_watch_t::run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    guard.unlock();
    const std::optional<screen_state_t> now = source_.query();
    guard.lock();
    // A server gone answers nothing more.
    if (!now) return;
    if (!(*now == current_)) {
      const screen_state_t before = current_;
      current_ = *now;
      // Unlocked, so the listener may call current() without a deadlock.
      guard.unlock();
      if (listener_) listener_(*now, before);
      guard.lock();
    }
    wake_.wait_for(guard, interval_, [this] { return stopping_; });
  }
}

}  // namespace platform

#include "base/time/simple_timer.h"

#include <mutex>

namespace base {

simple_timer_t::simple_timer_t(const ret_method_t<void>& callback, platform::main_queue_t& queue)
    : queue_(queue), callback_(callback) {}

simple_timer_t::~simple_timer_t() { cancel(); }

void simple_timer_t::drop_timer() {
  std::uint64_t id;
  {
    std::lock_guard<mutex_t> guard(lock_);
    id = timer_id_;
    timer_id_ = 0;
  }
  if (id != 0) queue_.cancel_timer(id);
}

void simple_timer_t::set(duration_t interval) {
  drop_timer();
  // The queue keeps its own copy of the callback.
  ret_method_t<void> callback = callback_;
  std::uint64_t id = queue_.add_timer(interval, [callback] { callback.invoke_if_valid(); });
  std::uint64_t replaced;
  {
    std::lock_guard<mutex_t> guard(lock_);
    replaced = timer_id_;
    timer_id_ = id;
    armed_ = true;
  }
  // A set from another thread in between: the later one wins.
  if (replaced != 0) queue_.cancel_timer(replaced);
}

void simple_timer_t::cancel() {
  {
    std::lock_guard<mutex_t> guard(lock_);
    armed_ = false;
  }
  drop_timer();
}

bool simple_timer_t::is_armed() {
  std::lock_guard<mutex_t> guard(lock_);
  return armed_;
}

}  // namespace base

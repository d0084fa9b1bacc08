#include "rpc/events/fiber_event.h"

namespace quiver {

fiber_event_t::fiber_event_t(fiber::fiber_t* target) : fiber_(target) {
  if (target) target->add_exit_handler(&exit_watch_);
}

fiber_event_t::~fiber_event_t() {
  std::lock_guard guard(lock_);
  if (fiber_) {
    fiber_->remove_exit_handler(&exit_watch_);
    fiber_.reset();
  }
}

bool fiber_event_t::is_open() {
  std::lock_guard guard(lock_);
  return static_cast<bool>(fiber_);
}

void fiber_event_t::signal() {
  // Posted outside our lock: the scheduler may drop a queued signal (and so
  // this event's last reference) while it holds its own queue lock.
  fiber::fiber_ref_t target;
  {
    std::lock_guard guard(lock_);
    target = fiber_;
  }
  if (target) fiber::post(target.get(), fiber::msg_ref_t(new signal_msg_t(this)));
}

void fiber_event_t::exit_watch_t::on_exit(fiber::fiber_t* ending) {
  std::lock_guard guard(event_.lock_);
  if (event_.fiber_.get() == ending) event_.fiber_.reset();
}

}  // namespace quiver

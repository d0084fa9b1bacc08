#include "base/sync/waitable_timer.h"

namespace base {

waitable_timer_t::waitable_timer_t() : logger_("waitable_timer"), thread_(new timer_thread_t) {}

waitable_timer_t::~waitable_timer_t() {
  thread_->disarm();
  thread_.reset();
}

bool waitable_timer_t::start(duration_t duration) {
  thread_->arm(duration, &event_);
  return true;
}

bool waitable_timer_t::cancel() {
  thread_->disarm();
  return true;
}

std::uint64_t waitable_timer_t::remaining() { return thread_->remaining(); }

std::int32_t waitable_timer_t::wait_for(std::uint32_t) {
  logger_.explode("A waitable timer cannot be waited on with a time limit.");
}

}  // namespace base

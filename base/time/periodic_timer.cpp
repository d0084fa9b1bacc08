#include "base/time/periodic_timer.h"

#include <mutex>

namespace base {

periodic_timer_t::periodic_timer_t(event_dispatcher_t* dispatcher, std::uint32_t rate_hz,
                                   const ret_method_t<void>& callback)
    : dispatch_component_t(dispatcher),
      handler_(dispatcher, &timer_, wait_handler_t::callable_t(this, &periodic_timer_t::tick)),
      // A zero rate would divide by zero.
      period_us_(static_cast<std::uint64_t>(1'000'000.0 / (rate_hz == 0 ? 1 : rate_hz))),
      rate_(rate_hz == 0 ? 1 : rate_hz),
      callback_(callback) {}

periodic_timer_t::~periodic_timer_t() = default;

void periodic_timer_t::start_ticking() {
  std::lock_guard<mutex_t> guard(lock_);
  running_ = true;
  timer_.start(period_us_);
}

void periodic_timer_t::stop_ticking() {
  std::lock_guard<mutex_t> guard(lock_);
  running_ = false;
  timer_.cancel();
}

void periodic_timer_t::tick(std::int32_t*) {
  {
    std::lock_guard<mutex_t> guard(lock_);
    if (!running_) return;
    clock_.restart();
  }
  callback_.invoke_if_valid();
  std::lock_guard<mutex_t> guard(lock_);
  if (!running_) return;
  const std::int64_t elapsed = clock_.elapsed();
  const std::uint64_t used = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
  timer_.start(used < period_us_ ? period_us_ - used : 1);
}

}  // namespace base

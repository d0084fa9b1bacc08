#pragma once
// Calls a callable at a fixed rate on a worker of the event dispatcher. It
// ticks while the component is started and ticking is on. The next tick is
// due one period after the start of the last one; ticks never overlap, and
// a tick that overran its period is followed at once by the next.

#include <cstdint>

#include "base/dispatch/dispatch_component.h"
#include "base/functional/ret_method.h"
#include "base/sync/mutex.h"
#include "base/sync/wait_handler.h"
#include "base/sync/waitable_timer.h"
#include "base/time/clock.h"

namespace base {

class periodic_timer_t : public dispatch_component_t {
 public:
  // A rate of 0 ticks once a second.
  periodic_timer_t(event_dispatcher_t* dispatcher, std::uint32_t rate_hz,
                   const ret_method_t<void>& callback);
  ~periodic_timer_t() override;

  void start_ticking();
  // Prevents the next tick; one already running completes.
  void stop_ticking();

  std::uint64_t period_us() const { return period_us_; }
  std::uint32_t rate() const { return rate_; }
  // Microseconds until the next tick is due; 0 when none is armed.
  std::uint64_t time_to_next_tick() { return timer_.remaining(); }

 protected:
  void on_start() override { handler_.start(); }
  void on_stop() override { handler_.stop(); }

 private:
  void tick(std::int32_t* value);

  waitable_timer_t timer_;
  wait_handler_t handler_;
  stopwatch_t clock_;
  std::uint64_t period_us_;
  std::uint32_t rate_;
  ret_method_t<void> callback_;
  mutex_t lock_;
  bool running_ = false;
};

}  // namespace base

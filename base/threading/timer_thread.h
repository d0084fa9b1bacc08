#pragma once
// The thread "timr" of one waitable timer: it sleeps until the deadline and
// then signals the timer's event. Arming and disarming are synchronous calls
// into the thread, so a new deadline is in force when they return.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/sync/event.h"
#include "base/sync/wait_set.h"
#include "base/threading/call_thread.h"
#include "base/time/clock.h"
#include "base/time/duration.h"

namespace base {

class timer_thread_t : public acquirable_t {
 public:
  // Starts the thread.
  timer_thread_t();
  // Quits and joins the thread.
  ~timer_thread_t() override;

  // From any thread but the timer's own. Signals `target` once, on the
  // first pass at or after now + duration; replaces an earlier deadline.
  void arm(duration_t duration, event_t* target);
  void disarm();
  // Microseconds until the deadline; 0 when not armed (or just expired).
  std::uint64_t remaining();

 private:
  void loop();
  std::uint64_t elapsed_us() const;

  logger_t logger_;
  wait_set_t wait_set_;
  stopwatch_t clock_;
  // Microseconds on clock_; 0 = not armed.
  std::uint64_t deadline_ = 0;
  event_t* target_ = nullptr;
  call_thread_t thread_;
};

}  // namespace base

#pragma once
// A one-shot timer that is a waitable: register a wait handler for it, and a
// worker runs the handler when it expires. Each timer has a thread of its
// own that sleeps until the deadline.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/sync/event.h"
#include "base/sync/waitable.h"
#include "base/threading/timer_thread.h"
#include "base/time/duration.h"

namespace base {

class waitable_timer_t : public waitable_t {
 public:
  waitable_timer_t();
  // Disarms and ends the timer thread before the event goes, so that the
  // thread never signals a destroyed event.
  ~waitable_timer_t() override;

  // Both block until the timer thread has taken the change and always give
  // true. start on an armed timer replaces its deadline; cancel leaves a
  // signal that was already given pending.
  bool start(duration_t duration);
  bool cancel();
  // Microseconds until expiry; 0 when not armed.
  std::uint64_t remaining();

  // Blocks until the timer expires.
  std::int32_t wait() override { return event_.wait(); }
  // Fatal: a timed wait on a timer is a mistake in the caller.
  std::int32_t wait_for(std::uint32_t milliseconds) override;
  bool is_open() override { return event_.is_open(); }
  std::int32_t primary_fd() override { return event_.primary_fd(); }
  void reset(std::uint32_t worker_index) override { event_.reset(worker_index); }
  void set_worker_count(std::uint32_t count) override { event_.set_worker_count(count); }
  std::int32_t fd(std::uint32_t worker_index) override { return event_.fd(worker_index); }

 private:
  logger_t logger_;
  auto_acquire_t<timer_thread_t> thread_;
  event_t event_;
};

}  // namespace base

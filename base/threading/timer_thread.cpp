/*
 * Runs one waitable timer on its own thread: the loop sleeps until the deadline or a wake event,
 * signals the target once the deadline is reached, and runs the calls posted to it. arm, disarm
 * and remaining are sent into that thread, so deadline_ and target_ are used there without a lock.
 * After the posted calls the loop works out its timeout afresh, which is how a changed deadline
 * takes effect.
 */
#include "base/threading/timer_thread.h"

namespace base {

timer_thread_t::timer_thread_t()
    : logger_("timer_thread"),
      wait_set_(0),
      thread_(ret_method_t<void>(this, &timer_thread_t::loop)) {
  // The loop reads the other members from its first pass, so the start waits until all are
  // initialised.
  thread_.start("timr");
}

timer_thread_t::~timer_thread_t() { thread_.quit_and_join(); }

std::uint64_t timer_thread_t::elapsed_us() const {
  // Never negative, even when the time source is replaced under a running
  // timer.
  const std::int64_t elapsed = clock_.elapsed();
  return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

void timer_thread_t::arm(duration_t duration, event_t* target) {
  thread_.send(ret_method_t<void>([this, duration, target] {
    const std::uint64_t deadline = elapsed_us() + duration;
    // 0 means "not armed": a zero duration at the clock's very start still fires.
    deadline_ = deadline == 0 ? 1 : deadline;
    target_ = target;
  }));
}

void timer_thread_t::disarm() {
  thread_.send(ret_method_t<void>([this] {
    deadline_ = 0;
    target_ = nullptr;
  }));
}

std::uint64_t timer_thread_t::remaining() {
  std::uint64_t left = 0;
  thread_.send(ret_method_t<void>([this, &left] {
    const std::uint64_t now = elapsed_us();
    left = deadline_ > now ? deadline_ - now : 0;
  }));
  return left;
}

void timer_thread_t::loop() {
  logger_.info("Timer thread started.");
  for (;;) {
    wait_set_.clear();
    wait_set_.add(&thread_.wake_event(), wait_set_t::readable | wait_set_t::error_condition, 0,
                  "timer wake event");
    // 0 waits without limit.
    std::uint32_t timeout_ms = 0;
    if (deadline_ != 0) {
      const std::uint64_t elapsed = elapsed_us();
      if (elapsed < deadline_) {
        const std::uint64_t ms = (deadline_ - elapsed) / 1000;
        // Rounded down: with 2500 us left it waits 2 ms, then 1 ms for the remaining 500 us, since
        // 0 would wait without limit. Waits beyond UINT32_MAX ms are split over several passes.
        timeout_ms = ms == 0 ? 1 : (ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms));
      } else {
        if (target_ != nullptr) target_->signal();
        deadline_ = 0;
        target_ = nullptr;
      }
    }
    const std::int32_t result = wait_set_.wait(timeout_ms);
    if (result == wait_error) logger_.explode("The timer thread could not wait.");
    // The deadline check at the top of the next pass decides whether to signal.
    if (result == wait_timed_out) continue;
    for (wait_set_.fired_begin(); wait_set_.fired_valid(); wait_set_.fired_next()) {
      if (wait_set_.fired_flags() & wait_set_t::error_condition) {
        logger_.explode("The timer thread saw an error condition on its wake event.");
      }
    }
    if (!thread_.run_posted()) break;
  }
  logger_.info("Timer thread ended.");
}

}  // namespace base

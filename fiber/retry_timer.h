#pragma once
// A one-shot timer whose delay grows with the number of attempts under a
// retry policy. Recognise its expiry with
//   fiber::msg_match<fiber::retry_timer_t::expired_t>(&timer, msg)

#include <cstdint>

#include "fiber/basic_timer.h"
#include "fiber/retry_policy.h"

namespace fiber {

class retry_timer_t : public basic_timer_t<retry_timer_t> {
 public:
  explicit retry_timer_t(bool attach_now = true) : basic_timer_t(this, attach_now) {}
  retry_timer_t(const retry_policy_t& policy, bool attach_now = true)
      : basic_timer_t(this, attach_now), policy_(policy) {}

  // Expires after the requested delay plus what the policy adds for the
  // attempts so far; gives the delay used.
  std::uint32_t start(std::uint32_t requested_ms) {
    stop();
    bool counts = false;
    const std::uint32_t delay = policy_.delay_ms(requested_ms, attempts_, counts);
    if (counts && attempts_ != UINT32_MAX) ++attempts_;
    register_expiry(delay / divisor_);
    return delay;
  }

  // A test seam: every pause is this many times shorter (1: as the policy says).
  void set_divisor(std::uint32_t divisor) { divisor_ = divisor != 0 ? divisor : 1; }

  // After a success.
  void reset_attempts() { attempts_ = 0; }
  // The last attempt did not count; never below 0.
  void forget_attempt() {
    if (attempts_) --attempts_;
  }
  std::uint32_t attempts() const { return attempts_; }
  const retry_policy_t& policy() const { return policy_; }

 private:
  retry_policy_t policy_;
  std::uint32_t attempts_ = 0;
  std::uint32_t divisor_ = 1;
};

}  // namespace fiber

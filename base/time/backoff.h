#pragma once
// Retry spacing: the delay grows by a factor up to a cap and is spread by a
// random jitter so that many clients retrying at once do not stay in step.

#include <cstdint>
#include <functional>

namespace base {

class backoff_t {
 public:
  // Gives a value in [0, limit), 0 for a limit of 0. Tests pass a seeded one.
  using random_below_fn_t = std::function<uint32_t(uint32_t limit)>;

  backoff_t();
  explicit backoff_t(random_below_fn_t random_below);

  void reset() { current_ms_ = initial_ms_; }
  void set_factor(double factor) { factor_ = factor; }
  void set_jitter(double jitter) { jitter_ = jitter; }
  // Neither limit setter touches the current delay.
  void set_initial(uint32_t ms);
  void set_max(uint32_t ms);

  // current = min(max, current * factor), never below 0.
  void grow();
  // The jittered delay for the current value; the state is unchanged.
  uint32_t delay() const;
  // delay(), then grow(); gives the delay from before growing.
  uint32_t next();

  double factor() const { return factor_; }
  double jitter() const { return jitter_; }
  uint32_t current_ms() const { return current_ms_; }
  uint32_t initial_ms() const { return initial_ms_; }
  uint32_t max_ms() const { return max_ms_; }

 private:
  double factor_ = 3.0;
  double jitter_ = 0.2;
  uint32_t current_ms_ = 5000;
  uint32_t initial_ms_ = 5000;
  uint32_t max_ms_ = 60000;
  random_below_fn_t random_below_;
};

}  // namespace base

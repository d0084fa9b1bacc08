#pragma once
// How the delay of a retry timer grows with the number of attempts.

#include <cstdint>

namespace fiber {

struct retry_policy_t {
  std::uint32_t base_ms = 0;   // constant part, milliseconds
  std::uint32_t step_s = 0;    // linear part, seconds per attempt
  std::uint32_t exp_base = 0;  // exponential part: exp_base^attempts seconds
  std::uint32_t max_ms = 625000;

  // The delay for a start with `requested_ms` after `attempts` attempts;
  // `counts` tells whether this start counts as an attempt (only policies
  // that grow count them).
  std::uint32_t delay_ms(std::uint32_t requested_ms, std::uint32_t attempts, bool& counts) const;

  friend bool operator==(const retry_policy_t&, const retry_policy_t&) = default;
};

// The policies the actors pick from.
struct retry_policy_presets_t {
  // 1.5 s, then 0.5 s every time.
  retry_policy_t half_second{500, 0, 0, 625000};
  // 5 minutes every time.
  retry_policy_t five_minutes{300000, 0, 0, 300000};
  // 1 s, then 5 s more per attempt, at most 625 s.
  retry_policy_t linear_5s{0, 5, 0, 625000};
  // 1, 5, 25, 125, 625 s, then 625 s every time.
  retry_policy_t exponential_5{0, 0, 5, 625000};
  retry_policy_t exponential_5_alt{0, 0, 5, 625000};
};

void retry_policy_presets(retry_policy_presets_t& presets);

}  // namespace fiber

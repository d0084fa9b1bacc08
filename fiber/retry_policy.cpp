#include "fiber/retry_policy.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace fiber {

namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? saturated : sum;
}

std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? saturated : product;
}

}  // namespace

std::uint32_t retry_policy_t::delay_ms(std::uint32_t requested_ms, std::uint32_t attempts,
                                       bool& counts) const {
  const std::uint64_t linear = mul(mul(step_s, attempts), 1000);

  // exp_base^attempts seconds; 0^0 is 1, so even a policy without growth
  // waits one extra second on its first start.
  const double power = std::pow(static_cast<double>(exp_base), static_cast<double>(attempts));
  const double exponential_ms = power * 1000.0;
  const std::uint64_t exponential = exponential_ms >= 18446744073709551615.0
                                        ? saturated
                                        : static_cast<std::uint64_t>(exponential_ms);

  const std::uint64_t total = add(add(add(requested_ms, base_ms), linear), exponential);
  counts = linear != 0 || exponential != 0;
  return static_cast<std::uint32_t>(total < max_ms ? total : max_ms);
}

void retry_policy_presets(retry_policy_presets_t& presets) { presets = retry_policy_presets_t(); }

}  // namespace fiber

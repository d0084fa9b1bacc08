#include "session/outgoing/frontend/stop_wait.h"

#include <algorithm>

namespace app {

bool wait_for_stop(const std::function<bool()>& stopped,
                   const std::function<void(std::uint64_t slice_us)>& run_slice,
                   std::chrono::milliseconds limit) {
  constexpr std::chrono::microseconds poll_slice{10000};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stopped()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    run_slice(static_cast<std::uint64_t>(std::min(left, poll_slice).count()));
  }
  return true;
}

}  // namespace app

#pragma once
// The frontend's process waits for the frontend's stop for a bounded time:
// a stop that hangs (a session that never closes, a service that never
// answers) must not keep the process, and its windows, alive.

#include <chrono>
#include <cstdint>
#include <functional>

namespace app {

// Runs `run_slice` (the windows' events and the main queue, for about the
// given microseconds) until `stopped` answers true or `limit` has passed;
// true when the stop came in time. Slices are 10 ms at most, so the stop is
// seen soon after it comes.
bool wait_for_stop(const std::function<bool()>& stopped,
                   const std::function<void(std::uint64_t slice_us)>& run_slice,
                   std::chrono::milliseconds limit);

}  // namespace app

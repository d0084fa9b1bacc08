/*
 * Waits for one descriptor with poll and maps the outcome to a wait_result_t.
 */
#include "base/sync/poll_wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "base/sync/waitable.h"

namespace base {

std::int32_t wait_readable(int fd, std::uint32_t milliseconds) {
  using clock = std::chrono::steady_clock;
  // Fixed once, so a retry after EINTR waits only for the time left instead of starting over.
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int timeout = -1;
    if (milliseconds != 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      timeout = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return wait_error;
    // Hang-up and error bits also make poll return 1, so they count as signalled too.
    return ready == 0 ? wait_timed_out : wait_signalled;
  }
}

}  // namespace base

#pragma once
// The number of a session within its process: 1 for the first session the
// process builds, one more for each after it.

#include <atomic>
#include <cstdint>

namespace app {

class session_serial_counter_t {
 public:
  std::uint32_t next() { return last_.fetch_add(1) + 1; }

 private:
  std::atomic<std::uint32_t> last_{0};
};

// The process-wide counter every incoming session draws from.
std::uint32_t next_session_serial();

}  // namespace app

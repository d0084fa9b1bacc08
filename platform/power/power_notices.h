#pragma once
// The desktop's notices of a coming power-off or restart and of sleep and
// wake, as logind sends them on the system bus (PrepareForShutdown,
// PrepareForSleep). The owner's loop watches fd() and calls process() when
// it is readable; the notices arrive there, on that thread.

#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class power_notice_t { shutdown, sleep, wake };

class i_power_notices_t {
 public:
  virtual ~i_power_notices_t() = default;
  // The descriptor to watch for reading; -1 when there is no bus.
  virtual int fd() const = 0;
  // Handles what the bus has sent; the notices go to the callback.
  virtual void process() = 0;
};

// logind on the system bus (its socket through paths.h), or on the bus at
// `bus_address` (a D-Bus address, for tests). Null when that bus does not
// answer within `timeout_ms`.
std::unique_ptr<i_power_notices_t> make_logind_power_notices(
    std::function<void(power_notice_t)> notice, const std::string& bus_address = {},
    unsigned timeout_ms = 2000);

}  // namespace platform

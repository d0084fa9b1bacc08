#pragma once
// A hold on the desktop's sleep: while it is held the machine does not
// suspend, and with `display` the screen does not blank or lock for
// idleness either. On Linux it is a logind inhibitor lock (a descriptor
// logind hands out; closing it lets go).

#include <memory>
#include <string>

namespace platform {

class i_sleep_inhibitor_t {
 public:
  virtual ~i_sleep_inhibitor_t() = default;
  // False when the desktop refused or did not answer in time; nothing is
  // held then. A second hold while holding keeps the first.
  virtual bool hold(bool display) = 0;
  // Lets go; nothing when nothing is held.
  virtual void release() = 0;
  virtual bool held() const = 0;
};

// logind on the system bus (its socket through paths.h), or on the bus at
// `bus_address` (a D-Bus address, for tests); each hold waits at most
// `timeout_ms` for the answer. `reason` is what logind shows as the why.
std::unique_ptr<i_sleep_inhibitor_t> make_logind_sleep_inhibitor(
    const std::string& bus_address = {}, unsigned timeout_ms = 2000,
    const std::string& reason = "Korvane frontend session is active");

}  // namespace platform

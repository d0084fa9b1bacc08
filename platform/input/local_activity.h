#pragma once
// What the local user does at the machine: pointer moves, buttons, wheel
// and key presses of the real devices. Input that a program injected (on
// X11: everything that comes from an XTEST device, which is how injection
// reaches the server) is counted apart and never as local activity.

#include <cstdint>
#include <memory>

namespace platform {

class i_local_activity_source_t {
 public:
  virtual ~i_local_activity_source_t() = default;
  // Grows with every local pointer or key action.
  virtual std::uint64_t activity_count() = 0;
  // Grows with every injected one.
  virtual std::uint64_t injected_count() = 0;
};

// XInput 2 raw events of the server in DISPLAY, watched on a thread of its
// own; null without a server or without XInput 2.2.
std::unique_ptr<i_local_activity_source_t> make_x11_local_activity_source();

}  // namespace platform

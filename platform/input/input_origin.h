#pragma once
// Whether a key or button action the local desktop handled was injected: a
// remote user's input reaches the X server through an XTEST device, so an
// action stamped with its server time can be told from the local user's.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

class i_input_origin_t {
 public:
  virtual ~i_input_origin_t() = default;
  // The key or button action the server stamped `server_time` (its
  // millisecond clock): true when an XTEST device made it. Waits at most
  // `wait` for the server's report of it; nullopt when none came.
  virtual std::optional<bool> injected_at(std::uint32_t server_time,
                                          std::chrono::milliseconds wait) = 0;
};

// XInput 2 raw key and button events of the server in DISPLAY, watched on a
// thread of its own; null without a server or without XInput 2.2.
std::unique_ptr<i_input_origin_t> make_x11_input_origin();

}  // namespace platform

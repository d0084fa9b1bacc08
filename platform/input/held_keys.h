#pragma once
// Which keys the local keyboard holds down now (X key codes, evdev + 8):
// what the session window asks when it takes the keyboard back, so that a
// modifier let go while another window had the keys is let go on the peer
// too.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace platform {

class i_held_keys_t {
 public:
  virtual ~i_held_keys_t() = default;
  // None when it cannot be read.
  virtual std::optional<std::set<std::uint32_t>> held() = 0;
};

// The keymap of the server in DISPLAY; null without one.
std::unique_ptr<i_held_keys_t> make_x11_held_keys();

}  // namespace platform

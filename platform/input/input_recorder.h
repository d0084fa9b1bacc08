#pragma once
// A window that takes the keyboard focus and covers the screen, and notes
// the key, button and motion events it receives: the receiving end of
// injected input, for tests and diagnostics of the injector.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct recorded_input_t {
  enum class kind_t : std::uint8_t { key_press, key_release, button_press, button_release, motion };
  kind_t kind = kind_t::motion;
  // Keys: the keysym with the event's modifiers applied; buttons: 1..7.
  std::uint32_t code = 0;
  // The X modifier state at the event (ShiftMask 1, ControlMask 4, ...).
  std::uint32_t state = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class i_input_recorder_t {
 public:
  virtual ~i_input_recorder_t() = default;
  // Waits until `count` events are noted or `limit` passes; gives them all
  // and forgets them.
  virtual std::vector<recorded_input_t> take(std::size_t count,
                                             std::chrono::milliseconds limit) = 0;
};

// On the server in DISPLAY, mapped and focused when it returns; null
// without a server.
std::unique_ptr<i_input_recorder_t> make_x11_input_recorder();

}  // namespace platform

#pragma once
// Injection of the remote user's keyboard and pointer input. Injected
// events carry the injection's source marker (on X11 they come from the
// XTEST devices), so the local activity watch leaves them out.

#include <cstdint>

namespace platform {

struct input_event_t {
  enum class kind_t : std::uint8_t { key, pointer_move, button, wheel };
  kind_t kind = kind_t::pointer_move;
  // key: the X keysym; button: 1 left, 2 middle, 3 right.
  std::uint32_t code = 0;
  bool down = false;
  // pointer_move: root-window pixels; wheel: steps (positive down, right).
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const input_event_t&) const = default;
};

class i_input_injector_t {
 public:
  virtual ~i_input_injector_t() = default;
  // False when the event could not be injected.
  virtual bool inject(const input_event_t& event) = 0;
};

}  // namespace platform

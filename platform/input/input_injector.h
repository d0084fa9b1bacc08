#pragma once
// Injection of the remote user's keyboard and pointer input. Injected
// events carry the injection's source marker (on X11 they come from the
// XTEST devices), so the local activity watch leaves them out.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

struct input_event_t {
  enum class kind_t : std::uint8_t {
    // code: an X keysym, typed with whatever key gives it on the current
    // layout (Shift added, or Caps Lock let go, as the client reading the
    // key needs to get this keysym); a keysym the layout lacks goes through
    // a spare key mapped to it for the stroke.
    key,
    // code: an X key code (evdev + 8), pressed or released as it is.
    keycode,
    pointer_move,
    button,
    wheel,
    // The local user counts as active again (screen saver and blanking).
    activity,
    // Caps Lock locked (down) or not, without a key stroke.
    caps_lock,
  };
  kind_t kind = kind_t::pointer_move;
  // key: the X keysym; keycode: the key code; button: 1 left, 2 middle,
  // 3 right.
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
  // The key code whose first level gives `keysym` in the active layout
  // group; none when no key does.
  virtual std::optional<std::uint32_t> keycode_of(std::uint32_t keysym) = 0;
  // The keysyms of a text about to be typed, so that keys for the ones the
  // layout lacks can be set up together first.
  virtual void prepare_keysyms(const std::vector<std::uint32_t>& keysyms) { (void)keysyms; }
  // Whether Caps Lock is locked on the keyboard now (the local user may
  // have changed it); none when that cannot be told.
  virtual std::optional<bool> caps_locked() = 0;
};

// XTest on the server in DISPLAY; null without one or without XTest.
// Spare keys mapped for missing keysyms are given back on destruction.
std::unique_ptr<i_input_injector_t> make_x11_input_injector();

}  // namespace platform

#pragma once
// The remote user's keys, characters, texts and pointer actions as events
// of the platform injector. One injector serves every session of the
// process; it keeps which modifiers and buttons the remote user holds and
// counts clicks. Everything it injects is counted in its bookkeeping (the
// injector's own marker), since X events carry no data of the sender.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/logging/logger.h"
#include "channels/input/key_codes.h"
#include "platform/input/input_injector.h"
#include "protocol/records/key_event.h"

namespace app {

// May consume a pointer event before it is injected.
class i_pointer_filter_t {
 public:
  virtual ~i_pointer_filter_t() = default;
  // Global screen coordinates; true consumes the event.
  virtual bool filter_pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons,
                              std::int16_t wheel) = 0;
};

// Keeps the remote user's input off the local windows that must not take
// it (the accept window); asked on the injecting thread, whatever the
// session's permissions.
class i_input_guard_t {
 public:
  virtual ~i_input_guard_t() = default;
  // A press or wheel turn at the global point would land on such a window.
  virtual bool blocks_pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons) = 0;
  // Key presses wait while such a window has the input focus.
  virtual bool holds_keys() = 0;
};

// Button bits of a pointer event.
enum pointer_button_t : std::uint32_t {
  left_pressed = 0x1,
  left_released = 0x2,
  right_pressed = 0x4,
  right_released = 0x8,
  other_pressed = 0x10,
  other_released = 0x20,
  wheel_horizontal = 0x400,
  any_press = left_pressed | right_pressed | other_pressed,
};

struct input_injector_options_t {
  // Ctrl+Alt+Delete keys for the secure attention sequence; refused when off.
  bool secure_attention_keys = false;
  // Whether the remote user's keys may reach the desktop's own shortcuts:
  // the Super keys and what is pressed while one is held (the window
  // manager takes those from the XTEST device as from the keyboard). Asked
  // at each such press, so a changed setting counts at once; null: held
  // back.
  std::function<bool()> desktop_shortcuts;
  // Presses closer together than this count as one multiple click.
  std::uint64_t double_click_us = 400'000;
  // Wheel units of one step (the sender's notch).
  std::int32_t wheel_step = 120;
};

class input_injector_t {
 public:
  // The modifier keys release_modifiers lets go of, as X key codes: Shift,
  // Control, Alt and Super on both sides, Caps Lock and the third level.
  static constexpr std::uint32_t modifier_keycodes[10] = {50,  62,  37,  105, 64,
                                                          108, 133, 134, 66,  92};

  input_injector_t(platform::i_input_injector_t* platform, input_injector_options_t options = {});

  bool inject_key_event(const key_event_t& event);
  // UTF-8; typed character by character. Stops at the first failure.
  bool type_text(std::string_view text);
  // A key of the legacy packet by its Windows virtual-key code; releases
  // are injected too, so a modifier pressed this way is let go.
  bool inject_legacy_key(std::uint8_t code, bool released);
  bool press_secure_attention();
  void release_modifiers();
  // Declares user activity before the next key or pointer injection (the
  // screens went to sleep).
  void declare_activity_on_next_input();

  // Global screen coordinates. filtered: the session's filters see it first.
  // True when the event was applied.
  bool inject_pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons, std::int16_t wheel,
                      bool filtered);
  // No relative pointer or touch input on X11 (the pointer is absolute).
  bool inject_relative_pointer() { return false; }
  bool inject_motion() { return false; }

  void add_pointer_filter(i_pointer_filter_t* filter);
  void remove_pointer_filters();
  // The guard outlives its use; null removes it.
  void set_input_guard(i_input_guard_t* guard);

  // Bookkeeping: events handed to the platform so far, the click state of
  // the last button event, the program modifier keys held.
  std::uint64_t injected_count();
  std::uint32_t last_click_state();
  std::vector<key_code_t> held_modifiers();

 private:
  bool send(const platform::input_event_t& event);
  bool inject_physical_key(const key_event_t& event);
  // True when the event is a desktop shortcut's key the settings keep from
  // the desktop, or the release of one; the Super keys count as held.
  bool withhold_shortcut(const key_event_t& event, bool super_held);
  bool inject_character(std::uint32_t character, bool down);
  bool inject_layout_character(std::uint32_t character, bool down);
  bool inject_button(std::uint32_t buttons);
  void declare_activity_if_pending();
  void follow_caps_lock(const key_event_t& event);

  base::logger_t logger_;
  platform::i_input_injector_t* platform_;
  input_injector_options_t options_;
  // Key injection and pointer injection may come from different threads;
  // one lock keeps their order and the state below whole.
  std::recursive_mutex lock_;
  std::vector<key_code_t> held_modifiers_;
  // Keys pressed but held back as desktop shortcuts: their releases are
  // held back too.
  std::vector<key_code_t> withheld_;
  bool left_down_ = false;
  bool right_down_ = false;
  bool other_down_ = false;
  std::uint32_t click_count_ = 0;
  std::uint32_t last_click_state_ = 0;
  std::uint64_t last_press_us_ = 0;
  bool declare_activity_pending_ = false;
  // Caps Lock as the sender last had it (flag 1 of its key events).
  bool caps_lock_ = false;
  std::uint64_t injected_ = 0;
  std::mutex filter_lock_;
  std::vector<i_pointer_filter_t*> filters_;
  i_input_guard_t* guard_ = nullptr;  // under filter_lock_
};

// The X keysym of a Unicode character (Latin-1 as it is, control
// characters as their keys, the rest as Unicode keysyms); 0 for none.
std::uint32_t keysym_of_character(std::uint32_t character);

}  // namespace app

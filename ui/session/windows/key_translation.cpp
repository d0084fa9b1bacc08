#include "ui/session/windows/key_translation.h"

#include <algorithm>
#include <array>

#include "channels/input/key_codes.h"

namespace ui {

namespace {

// Keypad 7 8 9 - 4 5 6 + 1 2 3 0 . Enter / * = and Num Lock (the keypad's
// Clear).
constexpr std::array<std::uint32_t, 18> keypad_keys = {79, 80, 81, 82, 83,  84,  85, 86,  87,
                                                       88, 89, 90, 91, 104, 106, 63, 125, 77};
// Control, Shift (both), Alt, Super (both), AltGr, right Control.
constexpr std::array<std::uint32_t, 9> modifier_keys = {37, 50, 62, 64, 105, 108, 133, 134, 66};
// Return, Tab, Space, Backspace, Escape, F1-F12, F13-F20, mute, volume
// down and up, Help, Insert, Home, Page Up, Delete, End, Page Down and the
// arrows.
constexpr std::array<std::uint32_t, 39> always_key_numbers = {
    36,  23,  65,  22,  9,   67,  68,  69,  70,  71,  72,  73,  74,
    75,  76,  95,  96,  191, 192, 193, 194, 195, 196, 197, 198, 121,
    122, 123, 146, 118, 110, 112, 119, 115, 117, 111, 113, 114, 116};

template <std::size_t n>
bool in(const std::array<std::uint32_t, n>& set, std::uint32_t code) {
  return code != 0 && std::find(set.begin(), set.end(), code) != set.end();
}

}  // namespace

bool is_keypad_key(std::uint32_t x_keycode) { return in(keypad_keys, x_keycode); }
bool is_modifier_key(std::uint32_t x_keycode) { return in(modifier_keys, x_keycode); }
bool is_always_key_number(std::uint32_t x_keycode) {
  return in(always_key_numbers, x_keycode) || is_modifier_key(x_keycode);
}

std::optional<key_send_t> translate_key(const local_key_t& key, bool send_characters,
                                        bool peer_windows) {
  if (key.x_keycode == x_key_caps_lock) return std::nullopt;
  if (key.x_keycode == x_key_right_alt && send_characters && peer_windows) return std::nullopt;
  if (key.dead) return std::nullopt;
  key_send_t out;
  app::key_event_t& event = out.event;
  // A modifier's own press or release, not a bit it shares with its twin:
  // releasing one Shift while the other is held is a release.
  event.flags = key.release ? app::key_event_t::flag_key_up : 0;
  if (is_keypad_key(key.x_keycode)) event.flags |= app::key_event_t::flag_keypad;
  if (key.caps_lock) event.flags |= key_flag_caps_lock;
  const std::optional<app::key_code_t> number = app::key_from_x_keycode(key.x_keycode);
  bool characters = send_characters || !number;
  if (is_modifier_key(key.x_keycode) || key.control || key.super || !characters ||
      is_always_key_number(key.x_keycode)) {
    // A key the table lacks has no number to go as.
    if (!number) return std::nullopt;
    event.kind = app::key_event_t::op_key;
    event.key = *number;
    out.force = true;
    return out;
  }
  if (key.character == 0) return std::nullopt;
  event.kind = app::key_event_t::op_char;
  event.key = number.value_or(0);
  event.character = key.character;
  return out;
}

}  // namespace ui

#pragma once
// The program's own key numbers, their X key codes (evdev numbering + 8, as
// every XKB keymap with evdev keycodes has them), the keyboard layout
// numbers and the Windows virtual-key codes of the legacy key packet.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/input/keyboard_layout.h"

namespace app {

using key_code_t = std::uint16_t;

enum : key_code_t {
  KC_INVALID = 0,
  KC_UNICODE = 1,
  KC_ESCAPE = 2,
  KC_CAPSLOCK = 46,
  KC_RETURN = 58,
  KC_LSHIFT = 59,
  KC_RSHIFT = 70,
  KC_LCTRL = 71,
  KC_LWIN = 72,
  KC_LALT = 73,
  KC_RALT = 75,
  KC_RWIN = 76,
  KC_RCTRL = 78,
  KC_HOME = 80,
  KC_DELETE = 82,
  KC_END = 83,
  KC_BREAK = 122,
};

// "KC_ESCAPE" ...; "UNKNOWN" for numbers without a name.
const char* key_name(std::uint32_t key);

std::optional<std::uint32_t> x_keycode_from_key(key_code_t key);
std::optional<key_code_t> key_from_x_keycode(std::uint32_t keycode);

// 1..164 ("ar" ... "zh_sg"); "unknown" otherwise.
const char* keyboard_layout_name(std::int64_t number);
// The number of an XKB layout and variant ("de", "" -> 28); 0 when the
// table has no such layout.
std::uint32_t keyboard_layout_from_xkb(std::string_view layout, std::string_view variant);
// The number of the active group's layout: what the local input monitor's
// `layout_id` asks for.
std::uint32_t keyboard_layout_id(const platform::keyboard_layout_t& layout);
// The layout the user types with now; 0 when it cannot be read.
std::uint32_t keyboard_layout_current_id(platform::i_keyboard_layout_source_t& source);

// The key of a Windows virtual-key code; none when the code has no key.
std::optional<key_code_t> key_from_legacy_code(std::uint8_t code);
// The Windows virtual-key code of a key (the first the table gives); 0 when
// the key has none.
std::uint8_t legacy_code_from_key(key_code_t key);

}  // namespace app

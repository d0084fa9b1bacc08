#pragma once
// The on-screen keyboard's keys: six rows of Mac virtual key codes (ANSI,
// 77 keys) and the key groups cut from them, the modifier-flag bits key
// events carry, the keycap mode a flag word shows, and the X key code each
// key stands for on this system. No Qt here.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ui {

inline constexpr std::uint64_t key_flag_caps_lock = 0x10000;
inline constexpr std::uint64_t key_flag_shift = 0x20000;
inline constexpr std::uint64_t key_flag_control = 0x40000;
inline constexpr std::uint64_t key_flag_option = 0x80000;
inline constexpr std::uint64_t key_flag_command = 0x100000;
inline constexpr std::uint64_t key_flag_fn = 0x800000;
// What the key-up of a character or function key releases (not Caps Lock).
inline constexpr std::uint64_t key_flags_released = 0x9e0000;

enum mac_key_t : std::uint16_t {
  mac_key_return = 36,
  mac_key_tab = 48,
  mac_key_space = 49,
  mac_key_delete = 51,
  mac_key_escape = 53,
  mac_key_right_command = 54,
  mac_key_command = 55,
  mac_key_shift = 56,
  mac_key_caps_lock = 57,
  mac_key_option = 58,
  mac_key_control = 59,
  mac_key_right_shift = 60,
  mac_key_right_option = 61,
  mac_key_fn = 63,
};

// Row r of the keyboard, left to right.
std::span<const std::uint16_t> keyboard_row(std::size_t r);
inline constexpr std::size_t keyboard_row_count = 6;

struct key_groups_t {
  std::vector<std::uint16_t> characters;  // 47
  std::vector<std::uint16_t> functions;   // F1-F12
  std::vector<std::uint16_t> helpers;     // delete, tab, return, up, left, down, right
  std::vector<std::uint16_t> modifiers;   // caps lock, shift, right shift, fn, control, ...
  std::vector<std::uint16_t> statics;     // escape, space
};
// Cut from the rows once.
const key_groups_t& key_groups();

// The modifier a modifier key latches; 0 for other keys.
std::uint64_t modifier_flag_of(std::uint16_t mac_code);
// The modifiers a key-up releases, with the key that released each when
// nothing else latched it, in their order.
struct released_modifier_t {
  std::uint64_t flag;
  std::uint16_t left_key;
};
std::span<const released_modifier_t> released_modifiers();

// 0 plain, 1 caps lock, 2 shift, 3 command, 4 command-shift, 5 option,
// 6 option-shift, 7 option-caps-lock (first match wins; control and fn
// take no part).
std::uint32_t keycap_mode_of(std::uint64_t flags);
// The flags each of the eight modes is read with.
inline constexpr std::array<std::uint64_t, 8> keycap_mode_flags = {
    0, 0x10000, 0x20000, 0x100000, 0x120000, 0x80000, 0xa0000, 0x90000};

// The X key code (evdev + 8) of a key; none for Fn, which X does not see.
std::optional<std::uint32_t> x_keycode_of_mac_key(std::uint16_t mac_code);

}  // namespace ui

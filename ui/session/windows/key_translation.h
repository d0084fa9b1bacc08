#pragma once
// One local key event as the record the session sends: dropped, a key
// number (a physical key through the program's key table) or a character
// (what the local layout produced, dead keys already composed by the
// toolkit), with the release, keypad and Caps Lock flags. Keys are named
// by their X key codes (evdev + 8). No Qt here: the view hands in what its
// event says.

#include <cstdint>
#include <optional>

#include "protocol/records/key_event.h"

namespace ui {

// X key codes the translation treats apart.
inline constexpr std::uint32_t x_key_caps_lock = 66;
inline constexpr std::uint32_t x_key_right_alt = 108;  // AltGr, the right Option
inline constexpr std::uint32_t x_key_right_super = 134;

struct local_key_t {
  std::uint32_t x_keycode = 0;
  bool release = false;
  // Modifiers held (for a modifier key, as they were before the event).
  bool caps_lock = false;
  bool control = false;
  bool super = false;  // the Command key's place
  // The first code point the layout produced; 0 for none.
  std::uint32_t character = 0;
  // A dead key: the character comes composed with the next key.
  bool dead = false;
};

// Each record flag the records carry besides key_event_t's own.
inline constexpr std::uint16_t key_flag_caps_lock = 1;

struct key_send_t {
  app::key_event_t event;
  // Key numbers go even when the remote screen is not the active view.
  bool force = false;
};

// `send_characters`: the session's keyboard mode sends characters;
// `peer_windows`: the peer runs Windows. Nothing for Caps Lock, for AltGr
// when characters go to a Windows peer, for a dead key, and for a key with
// neither a key number nor a character to send.
std::optional<key_send_t> translate_key(const local_key_t& key, bool send_characters,
                                        bool peer_windows);

bool is_keypad_key(std::uint32_t x_keycode);
bool is_modifier_key(std::uint32_t x_keycode);
// Keys that always go as key numbers.
bool is_always_key_number(std::uint32_t x_keycode);

}  // namespace ui

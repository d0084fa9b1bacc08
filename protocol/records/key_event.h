#pragma once
// One key event of the sending side's keyboard.

#include <cstdint>

namespace app {

struct key_event_t {
  enum kind_t : std::uint8_t { op_key = 0, op_char_key = 1, op_char = 2 };
  enum flag_t : std::uint16_t { flag_keypad = 2, flag_key_up = 8 };

  std::uint8_t kind = op_key;
  std::uint16_t key = 0;    // program key number
  std::uint16_t flags = 0;  // modifier bits, flag_keypad, flag_key_up
  std::uint32_t character = 0;
  std::uint8_t scan_code = 0;
  std::uint8_t extended = 0;
};

// "op_key", "op_char_key", "op_char"; "unknown" for another kind.
const char* key_event_kind_name(std::uint8_t kind);

}  // namespace app

#pragma once
// One-byte Windows virtual-key codes and the program's key numbers, both
// ways. Digits and letters are their upper-case ASCII characters; the table
// has no numeric keypad, Num Lock, Scroll Lock or Print Screen. Stateless;
// any thread.

#include <cstdint>

namespace app {

struct virtual_key_row_t {
  std::uint8_t virtual_key;
  std::uint16_t key_number;
};

// The 89 rows in their fixed order; the order decides the reverse lookup.
extern const virtual_key_row_t virtual_key_table[89];

// On a miss both return false and leave `out` as it was.
bool key_number_from_virtual_key(std::uint8_t virtual_key, std::uint16_t& out);
// Shift, Control and Alt share their key number with their left-hand codes;
// the generic code comes first and wins.
bool virtual_key_from_key_number(std::uint16_t key_number, std::uint8_t& out);

}  // namespace app

#include "platform/input/keycaps.h"

#include <xkbcommon/xkbcommon.h>

namespace platform {

namespace {

// Dead keys by their spacing marks (the keysyms' order in XKB).
constexpr struct {
  std::uint32_t keysym;
  std::uint32_t mark;
} dead_marks[] = {
    {0xfe50, 0x60},   {0xfe51, 0xb4},   {0xfe52, 0x5e},  {0xfe53, 0x7e},  {0xfe54, 0xaf},
    {0xfe55, 0x2d8},  {0xfe56, 0x2d9},  {0xfe57, 0xa8},  {0xfe58, 0x2da}, {0xfe59, 0x2dd},
    {0xfe5a, 0x2c7},  {0xfe5b, 0xb8},   {0xfe5c, 0x2db}, {0xfe5d, 0x37a}, {0xfe60, 0x2d9},
    {0xfe64, 0x1fbf}, {0xfe65, 0x1ffe},
};

}  // namespace

std::uint32_t keysym_character(std::uint32_t keysym, bool& dead) {
  dead = false;
  for (const auto& d : dead_marks) {
    if (d.keysym == keysym) {
      dead = true;
      return d.mark;
    }
  }
  return xkb_keysym_to_utf32(keysym);
}

}  // namespace platform

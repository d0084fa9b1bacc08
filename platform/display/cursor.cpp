#include "platform/display/cursor.h"

namespace platform {

std::uint32_t cursor_id(const cursor_image_t& cursor) {
  std::uint32_t hash = 2166136261u;
  auto add = [&](std::uint32_t byte) {
    hash ^= byte & 0xffu;
    hash *= 16777619u;
  };
  for (std::int32_t value : {cursor.width, cursor.height, cursor.hot_x, cursor.hot_y}) {
    for (int shift = 0; shift < 32; shift += 8) add(static_cast<std::uint32_t>(value) >> shift);
  }
  for (std::uint8_t byte : cursor.pixels) add(byte);
  return hash;
}

}  // namespace platform

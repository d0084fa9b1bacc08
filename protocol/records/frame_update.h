#pragma once
// One encoded screen update as the image encoder builds it and the frame
// update packet carries it whole: tiles, up to two moved-region offsets,
// three planes of encoded data and the format descriptor.

#include <cstdint>

#include "base/containers/array.h"
#include "base/memory/byte_buffer.h"

namespace app {

struct frame_tile_t {
  static constexpr std::uint16_t no_reference = 0xFFFF;

  std::uint32_t kind = 0;  // 3 bits
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  std::uint32_t value1 = 0;  // 16 bits used
  std::uint32_t value2 = 0;  // 16 bits used
  std::uint16_t reference_a = 0;
  std::uint16_t reference_b = no_reference;

  friend bool operator==(const frame_tile_t&, const frame_tile_t&) = default;
};

struct frame_format_t {
  std::uint32_t code = 0;  // 0: plain
  std::uint8_t byte_a = 0;
  std::uint8_t byte_b = 0;

  friend bool operator==(const frame_format_t&, const frame_format_t&) = default;
};

struct frame_update_t {
  static constexpr std::uint32_t max_pairs = 2;

  struct offset_pair_t {
    std::int32_t first = 0;
    std::int32_t second = 0;
    friend bool operator==(const offset_pair_t&, const offset_pair_t&) = default;
  };

  frame_update_t() = default;
  // Room for the tiles an encoder is about to add.
  explicit frame_update_t(std::uint32_t tile_count) { tiles.set_capacity(tile_count); }

  std::uint8_t format_byte = 0;
  offset_pair_t pairs[max_pairs];
  std::uint32_t pair_count = 0;
  base::data::array_t<frame_tile_t> tiles;
  base::byte_buffer_t planes[3];
  frame_format_t format;
};

}  // namespace app

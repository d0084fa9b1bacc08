/*
 * Marks the tiles whose pixels differ between two frames by comparing memory, one tile row at a
 * time. Each tile row starts with a list of the tiles to look at; a tile leaves it at its first
 * difference, and the row is done early when the list is empty. The list is local to the call, and
 * only flags of the given rows are written.
 */
#include "imaging/change/tile_compare.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

bool comparable_frames(const image_t& before, const image_t& now) {
  return before.has_pixels() && now.has_pixels() && before.width() == now.width() &&
         before.height() == now.height() && before.format() == now.format() &&
         before.pixel_bytes() == 4 && before.bits() != now.bits();
}

void compare_tiles(tile_map_t& changed, const image_t& before, const image_t& now,
                   const tile_map_t* only) {
  changed.clear();
  compare_tile_rows(changed, before, now, only, 0, changed.rows());
}

void compare_tile_rows(tile_map_t& changed, const image_t& before, const image_t& now,
                       const tile_map_t* only, std::uint32_t first, std::uint32_t end) {
  const std::uint32_t columns = changed.columns();
  const std::uint32_t width = changed.width();
  const std::uint32_t height = changed.height();
  // A limit map with another grid is ignored, and every tile is compared.
  const bool limited = only != nullptr && only->same_grid(changed);
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::vector<std::uint32_t> open;
  open.reserve(columns);
  end = std::min(end, changed.rows());
  for (std::uint32_t r = first; r < end; ++r) {
    std::memset(changed.row(r), 0, columns);
    open.clear();
    for (std::uint32_t c = 0; c < columns; ++c) {
      if (!limited || only->row(r)[c] != 0) open.push_back(c);
    }
    // Most of the row open: one comparison of the whole row tells a row in
    // which none of them differs.
    const bool row_first = open.size() * 2 > columns;
    std::uint8_t* flags = changed.row(r);
    const std::uint32_t last = std::min(height, 16 * r + 16);
    for (std::uint32_t y = 16 * r; y < last && !open.empty(); ++y) {
      const std::uint8_t* a = before.pixel(0, static_cast<std::int32_t>(y));
      const std::uint8_t* b = now.pixel(0, static_cast<std::int32_t>(y));
      if (row_first && std::memcmp(a, b, row_bytes) == 0) continue;
      for (std::size_t i = 0; i < open.size();) {
        const std::size_t at = std::size_t{open[i]} * 64;
        // The last column may be narrower: at width 40, tile 2 starts at byte 128 of 160 and has
        // 32 bytes.
        const std::size_t bytes = std::min<std::size_t>(64, row_bytes - at);
        if (std::memcmp(a + at, b + at, bytes) != 0) {
          flags[open[i]] = 1;
          // The last open tile takes the freed place and `i` stays, so that tile is compared next;
          // the order is free to change, as flags are set by column.
          open[i] = open.back();
          open.pop_back();
        } else {
          ++i;
        }
      }
    }
  }
}

}  // namespace imaging

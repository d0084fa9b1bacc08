/*
 * Decides which tiles of the current frame can be copied from the old frame at a displacement. The
 * candidates are first read into a separate widened copy, then the map is cleared and refilled
 * with the result, so one map serves as input and output. Each tile row is checked pixel row by
 * pixel row, and a tile drops out at its first difference. A false return comes before any write
 * to the map.
 */
#include "imaging/change/moved_tiles.h"

#include <vector>

#include "base/logging/logger.h"
#include "imaging/kernels/colour_kernel_table.h"

namespace imaging {

namespace {

// The sign checks come before the casts, since a negative size cast to unsigned would turn into a
// huge one.
bool fits(const image_t& image, const tile_map_t& tiles) {
  const pixel_format_t f = image.format();
  return image.bits() != nullptr && image.width() >= 0 && image.height() >= 0 &&
         static_cast<std::uint32_t>(image.width()) == tiles.width() &&
         static_cast<std::uint32_t>(image.height()) == tiles.height() &&
         (f == format_bgrx || f == format_rgbx || f == format_rgb555);
}

}  // namespace

bool mark_moved_tiles(tile_map_t& tiles, const image_t& old, const image_t& current,
                      base::point_t motion) {
  if (!fits(old, tiles) || !fits(current, tiles) || old.format() != current.format()) {
    base::logger_t("moved tiles")
        .error("images of %dx%d and %dx%d do not fit a tile map of %ux%u", old.width(),
               old.height(), current.width(), current.height(), tiles.width(), tiles.height());
    return false;
  }
  const std::uint32_t columns = tiles.columns();
  const std::uint32_t rows = tiles.rows();
  // Filled out of place, because widening within `tiles` itself would let a flag spread on to
  // further tiles. The map's outermost rows and columns stay 0, so tiles there are never reported.
  std::vector<std::uint8_t> near(tiles.tile_count(), 0);
  if (rows >= 3 && columns >= 3) {
    for (std::uint32_t r = 1; r + 1 < rows; ++r) {
      const std::uint8_t* up = tiles.row(r - 1);
      const std::uint8_t* mid = tiles.row(r);
      const std::uint8_t* down = tiles.row(r + 1);
      for (std::uint32_t c = 1; c + 1 < columns; ++c) {
        near[std::size_t{r} * columns + c] = (mid[c] | mid[c - 1] | mid[c + 1] | up[c] | down[c]);
      }
    }
  }
  const end_simd_guard_t end_simd_guard;
  compare_kernel_t* const compare = colour_kernel_table().compare_pixels;
  // A tile's row of 16 pixels is this many 32-byte units; the rows of
  // neighbouring tiles follow each other in memory.
  const std::uint32_t units = current.pixel_bytes() == 4 ? 2 : 1;
  const std::size_t tile_bytes = std::size_t{units} * 32;
  const std::int64_t width = current.width();
  const std::int64_t height = current.height();
  const std::uint32_t full_columns = static_cast<std::uint32_t>(width / tile_size);
  const std::uint32_t full_rows = static_cast<std::uint32_t>(height / tile_size);
  tiles.clear();
  // Row by row across a tile row, so both frames are read in order, and a
  // run of neighbours still equal is one comparison; only a run that
  // differs is compared tile by tile.
  std::vector<std::uint8_t> same(full_columns, 0);
  for (std::uint32_t r = 0; r < full_rows; ++r) {
    // Content now at y was at y - motion.y before: with r = 3 and motion.y = -80, rows 48 to 63
    // are compared with old rows 128 to 143.
    const std::int64_t sy = std::int64_t{r} * tile_size - motion.y;
    bool any = false;
    for (std::uint32_t c = 0; c < full_columns; ++c) {
      const std::int64_t sx = std::int64_t{c} * tile_size - motion.x;
      // The whole source tile must lie in the old frame, which keeps the pixel reads below inside
      // it.
      same[c] = near[std::size_t{r} * columns + c] != 0 && sx >= 0 && sy >= 0 &&
                        sx + tile_size <= width && sy + tile_size <= height
                    ? 1
                    : 0;
      any = any || same[c] != 0;
    }
    for (std::uint32_t i = 0; i < tile_size && any; ++i) {
      // Rebuilt on each pixel row from the tiles still equal, so the loop ends once none is left.
      any = false;
      std::uint32_t c = 0;
      while (c < full_columns) {
        if (same[c] == 0) {
          ++c;
          continue;
        }
        std::uint32_t end = c;
        while (end < full_columns && same[end] != 0) ++end;
        const std::uint8_t* a = current.pixel(static_cast<std::int32_t>(c * tile_size),
                                              static_cast<std::int32_t>(r * tile_size + i));
        const std::uint8_t* b =
            old.pixel(static_cast<std::int32_t>(std::int64_t{c} * tile_size - motion.x),
                      static_cast<std::int32_t>(sy + i));
        // A flag only goes from 1 to 0: if tile 6 of the run 4 to 9 differs here, the next pixel
        // row compares the runs 4 to 5 and 7 to 9.
        if (compare(a, b, units * (end - c)) != 0) {
          for (std::uint32_t k = c; k < end; ++k) {
            const std::size_t at = (k - c) * tile_bytes;
            same[k] = compare(a + at, b + at, units) == 0 ? 1 : 0;
          }
        }
        for (std::uint32_t k = c; k < end; ++k) any = any || same[k] != 0;
        c = end;
      }
    }
    std::uint8_t* out = tiles.row(r);
    for (std::uint32_t c = 0; c < full_columns; ++c) out[c] = same[c];
  }
  return true;
}

}  // namespace imaging

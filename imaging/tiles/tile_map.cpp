/*
 * Keeps one flag byte per 16 x 16 tile and marks, merges and copies them. mark_rect turns pixel
 * edges into tile ranges that start and end on 64-pixel blocks, then clamps them to the map.
 * copy_from and merge_from need equal grids, while assign takes over the other map's size as well.
 */
#include "imaging/tiles/tile_map.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

// First tile of the block holding (edge - 2), truncating toward zero as the
// dirty-rectangle margin expects.
std::int64_t first_tile(std::int32_t edge) { return 4 * ((std::int64_t{edge} - 2) / 64); }
// Rounds (edge + 2) up to a block: right edge 62 ends at tile 4, while 63 reaches pixel 64 and
// ends at tile 8.
std::int64_t end_tile(std::int32_t edge) { return 4 * ((std::int64_t{edge} + 65) / 64); }

std::uint32_t clamp_to(std::int64_t value, std::uint32_t limit) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, limit));
}

}  // namespace

tile_map_t::tile_map_t(std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      columns_(tiles_for(width)),
      rows_(tiles_for(height)),
      flags_(std::size_t{columns_} * rows_, 0) {}

void tile_map_t::clear() { std::fill(flags_.begin(), flags_.end(), 0); }

void tile_map_t::set_all() { std::fill(flags_.begin(), flags_.end(), tile_flag_set); }

bool tile_map_t::any() const {
  return std::any_of(flags_.begin(), flags_.end(), [](std::uint8_t f) { return f != 0; });
}

void tile_map_t::mark_rect(const base::rect_t& rect) {
  const std::uint32_t c0 = clamp_to(first_tile(rect.left), columns_);
  const std::uint32_t c1 = clamp_to(end_tile(rect.right), columns_);
  const std::uint32_t r0 = clamp_to(first_tile(rect.top), rows_);
  const std::uint32_t r1 = clamp_to(end_tile(rect.bottom), rows_);
  // Without this check an empty range would make c1 - c0 wrap to a huge memset length. Rows need
  // none, as their loop just doesn't run.
  if (c0 >= c1) return;
  for (std::uint32_t r = r0; r < r1; ++r) std::memset(row(r) + c0, tile_flag_set, c1 - c0);
}

bool tile_map_t::copy_from(const tile_map_t& other) {
  if (!same_grid(other)) return false;
  flags_ = other.flags_;
  return true;
}

bool tile_map_t::merge_from(const tile_map_t& other) {
  if (!same_grid(other)) return false;
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    // Rewrites each set flag as 0xFF, so a 1 in either map doesn't survive as 1.
    flags_[i] = (flags_[i] | other.flags_[i]) != 0 ? tile_flag_set : 0;
  }
  return true;
}

void tile_map_t::assign(const tile_map_t& other) {
  if (this == &other) return;
  width_ = other.width_;
  height_ = other.height_;
  columns_ = other.columns_;
  rows_ = other.rows_;
  flags_ = other.flags_;
}

}  // namespace imaging

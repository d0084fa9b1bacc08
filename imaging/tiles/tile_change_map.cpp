/*
 * Collects what happened to each 16 x 16 block of a frame into one 32-bit mask per 64 x 64 tile.
 * update raises block levels from a change grid and derives the change bits from them; mark_moved
 * then turns single blocks from changed into moved. Masks and levels only build up, so clear has
 * to come before each new frame. mark_moved doesn't touch the tile count, so recount must follow
 * it before changed_tiles is read.
 */
#include "imaging/tiles/tile_change_map.h"

#include <algorithm>

namespace imaging {

namespace {

std::uint32_t ceil_div(std::uint32_t value, std::uint32_t by) {
  return static_cast<std::uint32_t>((std::uint64_t{value} + by - 1) / by);
}

}  // namespace

tile_change_map_t::tile_change_map_t(std::uint32_t width, std::uint32_t height)
    : tile_columns_(ceil_div(width, 64)),
      tile_rows_(ceil_div(height, 64)),
      block_columns_(ceil_div(width, 16)),
      block_rows_(ceil_div(height, 16)) {
  const std::size_t tiles = std::size_t{tile_columns_} * tile_rows_;
  masks_.assign(tiles, 0);
  levels_.assign(std::size_t{block_columns_} * block_rows_, 0);
  refresh_.assign(tiles, 0);
  lossy_.assign(tiles, 0);
  force_.assign(tiles, 0);
  still_since_.assign(tiles, 0);
  vp8_sent_.assign(tiles, 0);
}

void tile_change_map_t::clear() {
  offset_count_ = 0;
  offsets_ = {};
  std::fill(masks_.begin(), masks_.end(), 0);
  std::fill(levels_.begin(), levels_.end(), 0);
}

void tile_change_map_t::update(std::span<const std::uint8_t> grid, std::uint32_t columns,
                               std::uint32_t rows, std::int32_t change_type) {
  if (change_type == change_everything) {
    // The grid isn't looked at here, and levels and refresh flags stay as they are.
    std::fill(masks_.begin(), masks_.end(), whole_tile_mask);
    recount();
    return;
  }
  // The flags outlive this call and clear: each waits until its tile next changes, even if that
  // happens in a later incremental update.
  if (change_type == change_refresh_tiles) std::fill(refresh_.begin(), refresh_.end(), 1);
  const std::uint32_t used_columns = std::min(columns, block_columns_);
  const std::uint32_t used_rows = std::min(rows, block_rows_);
  for (std::uint32_t i = 0; i < used_rows; ++i) {
    for (std::uint32_t j = 0; j < used_columns; ++j) {
      const std::size_t at = std::size_t{i} * columns + j;
      // The index uses the grid's own row length, which may differ from the map's. Once one row
      // runs past the end, later rows break at their first block.
      if (at >= grid.size()) break;
      std::uint16_t& level = levels_[std::size_t{i} * block_columns_ + j];
      // Keeping the maximum means a second update in the same frame can add changes but not take
      // any back.
      level = std::max<std::uint16_t>(level, grid[at]);
    }
  }
  // Walks the whole map, not just the part the grid covered, because levels from earlier updates
  // since the last clear count too.
  for (std::uint32_t i = 0; i < block_rows_; ++i) {
    for (std::uint32_t j = 0; j < block_columns_; ++j) {
      if (levels_[std::size_t{i} * block_columns_ + j] == 0) continue;
      const std::size_t k = std::size_t{j / 4} + std::size_t{i / 4} * tile_columns_;
      // The first changed block uses up the tile's flag; further blocks of that tile take the
      // other branch and set bits that are already on.
      if (refresh_[k] != 0) {
        masks_[k] = whole_tile_mask;
        refresh_[k] = 0;
      } else {
        masks_[k] |= 1u << (16 + 4 * (i % 4) + (j % 4));
      }
    }
  }
  recount();
}

void tile_change_map_t::recount() {
  changed_tiles_ = static_cast<std::uint32_t>(
      std::count_if(masks_.begin(), masks_.end(), [](std::uint32_t m) { return m != 0; }));
}

bool tile_change_map_t::mark_moved(std::uint32_t block_column, std::uint32_t block_row,
                                   move_offset_t offset) {
  if (block_column >= block_columns_ || block_row >= block_rows_) return false;
  std::uint32_t which = 0;
  while (which < offset_count_ && offsets_[which] != offset) ++which;
  // The offset is settled before the mask is touched, so a refusal leaves the block as it was.
  if (which == offset_count_) {
    if (offset_count_ == max_offsets) return false;
    offsets_[offset_count_++] = offset;
  }
  const std::size_t tile =
      std::size_t{block_row / 4} * tile_columns_ + std::size_t{block_column / 4};
  // Block column 5, row 1 belongs to tile 1 and gives bit 4 * 1 + 1 = 5: keep bit 5 goes on,
  // change bit 21 goes off.
  const std::uint32_t bit = 4 * (block_row % 4) + (block_column % 4);
  masks_[tile] |= 1u << bit;
  masks_[tile] &= ~(1u << (16 + bit));
  return true;
}

}  // namespace imaging

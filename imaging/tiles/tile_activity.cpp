/*
 * Counts, for each 64 x 64 block, the frames in which one of its tiles changed, and turns the
 * counts into rates per second. accumulate runs once per frame and adds to counts_; roll ends an
 * interval by moving the counts to rates_ and starting again from zero. value sees only rates_ and
 * scale_, so frames accumulated since the last roll don't show yet. A grid without counts gets its
 * rates through assign alone.
 */
#include "imaging/tiles/tile_activity.h"

#include <algorithm>

namespace imaging {

namespace {
std::uint32_t blocks_for(std::uint32_t pixels) {
  // The sum is made in 64 bits so that a size near the 32-bit limit can't wrap to a tiny grid.
  // 1080 pixels give (1080 + 63) / 64 = 17 blocks, the last one partial.
  return static_cast<std::uint32_t>((std::uint64_t{pixels} + block_size - 1) / block_size);
}
}  // namespace

tile_activity_t::tile_activity_t() : log_("tile activity") {}

tile_activity_t::tile_activity_t(std::uint32_t width, std::uint32_t height, bool with_counts)
    : tile_activity_t() {
  resize(width, height, with_counts);
}

void tile_activity_t::resize(std::uint32_t width, std::uint32_t height, bool with_counts) {
  const std::uint32_t columns = blocks_for(width);
  const std::uint32_t rows = blocks_for(height);
  // Sizes are compared in blocks, not pixels: going from 128 to 100 pixels keeps 2 blocks and so
  // keeps the rates.
  if (columns == block_columns_ && rows == block_rows_ && has_counts_ == with_counts &&
      !rates_.empty()) {
    return;
  }
  block_columns_ = columns;
  block_rows_ = rows;
  has_counts_ = with_counts;
  const std::size_t n = std::size_t{columns} * rows;
  rates_.assign(n, 0);
  scale_ = 1.0;
  pending_.assign(with_counts ? n : 0, 0);
  counts_.assign(with_counts ? n : 0, 0);
}

void tile_activity_t::accumulate(const tile_map_t& changed) {
  if (!has_counts_) log_.explode("accumulating into a grid without counts");
  if (blocks_for(changed.width()) != block_columns_ ||
      blocks_for(changed.height()) != block_rows_) {
    log_.explode("tile map of %ux%u does not fit a grid of %ux%u blocks", changed.width(),
                 changed.height(), block_columns_, block_rows_);
  }
  for (std::uint32_t r = 0; r < changed.rows(); ++r) {
    const std::uint8_t* flags = changed.row(r);
    // Four tile rows share one block row: tile row 67 lands in block row 16.
    std::uint8_t* pending = pending_.data() + std::size_t{r / 4} * block_columns_;
    for (std::uint32_t c = 0; c < changed.columns(); ++c) {
      // A flag, not a sum, so a block with 16 set tiles still counts as one frame.
      if (flags[c] != 0) pending[c / 4] = 1;
    }
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    counts_[i] = static_cast<std::uint8_t>(counts_[i] + pending_[i]);
    pending_[i] = 0;
  }
}

void tile_activity_t::roll(double interval_ms) {
  if (!has_counts_) log_.explode("rolling a grid without counts");
  rates_ = counts_;
  std::fill(counts_.begin(), counts_.end(), 0);
  // A zero interval would give an infinite rate.
  scale_ = interval_ms > 0 ? 1000.0 / interval_ms : 0.0;
}

double tile_activity_t::value(std::uint32_t block_x, std::uint32_t block_y) const {
  if (rates_.empty() || block_x >= block_columns_ || block_y >= block_rows_) return 0.0;
  return rates_[std::size_t{block_y} * block_columns_ + block_x] * scale_;
}

void tile_activity_t::assign(const tile_activity_t& other) {
  if (this == &other) return;
  // Only the size follows the other grid; has_counts_ stays this grid's own and decides whether
  // the count arrays get any elements. With equal sizes, counts in progress are left alone.
  if (other.block_columns_ != block_columns_ || other.block_rows_ != block_rows_) {
    block_columns_ = other.block_columns_;
    block_rows_ = other.block_rows_;
    const std::size_t n = std::size_t{block_columns_} * block_rows_;
    pending_.assign(has_counts_ ? n : 0, 0);
    counts_.assign(has_counts_ ? n : 0, 0);
  }
  rates_ = other.rates_;
  scale_ = other.scale_;
}

}  // namespace imaging

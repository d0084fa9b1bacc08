#pragma once
// How busy each 64 x 64 pixel block of the screen is: in how many frames per
// second it changed during the last interval. The frame history keeps a
// grid with counts; an encoder keeps a copy that has only the rates.

#include <cstdint>
#include <vector>

#include "base/logging/logger.h"
#include "imaging/tiles/tile_map.h"

namespace imaging {

class tile_activity_t {
 public:
  tile_activity_t();
  tile_activity_t(std::uint32_t width, std::uint32_t height, bool with_counts);

  // Keeps everything when the block grid and the kind are unchanged.
  void resize(std::uint32_t width, std::uint32_t height, bool with_counts);
  // One more frame for every block holding a set tile (once per frame).
  void accumulate(const tile_map_t& changed);
  // The counts become the rates of an interval of that many milliseconds.
  void roll(double interval_ms);
  // Changes per second of a block in the last interval; 0 without rates.
  double value(std::uint32_t block_x, std::uint32_t block_y) const;
  // Takes the other's rates and scale (and its size when it differs).
  void assign(const tile_activity_t& other);

  std::uint32_t block_columns() const { return block_columns_; }
  std::uint32_t block_rows() const { return block_rows_; }
  bool has_counts() const { return has_counts_; }

 private:
  base::logger_t log_;
  std::uint32_t block_columns_ = 0;
  std::uint32_t block_rows_ = 0;
  bool has_counts_ = false;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> counts_;
  std::vector<std::uint8_t> rates_;
  double scale_ = 1.0;
};

}  // namespace imaging

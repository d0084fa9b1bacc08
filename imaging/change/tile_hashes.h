#pragma once
// One XXH32 (seed 19) per 16 x 16 tile of a frame of 4-byte pixels: the
// tile's rows top to bottom, 64 bytes each (the partial last column its
// remainder, the partial last row the rows that exist). Two grids compared
// give the tiles that changed without keeping the older frame's pixels.

#include <cstdint>
#include <vector>

#include "base/logging/logger.h"
#include "imaging/image/image.h"
#include "imaging/tiles/tile_map.h"

namespace imaging {

class tile_hashes_t {
 public:
  tile_hashes_t();
  tile_hashes_t(const tile_hashes_t& other);
  tile_hashes_t& operator=(const tile_hashes_t& other);

  void swap(tile_hashes_t& other) noexcept;

  // Every tile; the grid takes the image's size.
  void compute(const image_t& image);
  // Only the tiles set in `dirty` (which must have the grid's size); all
  // tiles when the image's size differs from the grid's.
  void update(const image_t& image, const tile_map_t& dirty);
  // `update` of tile rows [first, end) alone, on a grid of the image's size
  // already (false, changing nothing, otherwise); bands of one grid may be
  // updated on several threads at once.
  bool update_rows(const image_t& image, const tile_map_t& dirty, std::uint32_t first,
                   std::uint32_t end);

  const std::uint32_t* hashes() const { return hashes_.empty() ? nullptr : hashes_.data(); }
  bool empty() const { return hashes_.empty(); }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t columns() const { return tiles_for(width_); }
  std::uint32_t rows() const { return tiles_for(height_); }

 private:
  void hash_tiles(const image_t& image, const tile_map_t* dirty);
  void hash_rows(const image_t& image, const tile_map_t* dirty, std::uint32_t first,
                 std::uint32_t end);

  base::logger_t log_;
  std::vector<std::uint32_t> hashes_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// Clears `changed`, then sets (to 1) each tile whose hashes differ.
void compare_hashes(tile_map_t& changed, const tile_hashes_t& reference,
                    const tile_hashes_t& current);

}  // namespace imaging

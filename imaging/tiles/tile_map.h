#pragma once
// One flag byte per 16 x 16 pixel tile of a frame, row-major, the last column
// and row partial. Any non-zero byte means set; the operations write 0xFF
// (rectangles, set_all, merging) or 1 (hash comparison, moved-tile test).

#include <cstdint>
#include <vector>

#include "base/strings/geometry.h"

namespace imaging {

inline constexpr std::uint32_t tile_size = 16;
inline constexpr std::uint32_t block_size = 64;  // 4 x 4 tiles
inline constexpr std::uint8_t tile_flag_set = 0xFF;

class tile_map_t {
 public:
  tile_map_t() = default;
  tile_map_t(std::uint32_t width, std::uint32_t height);

  void clear();
  void set_all();
  // Sets every tile that a dirty rectangle (right and bottom exclusive)
  // touches, widened by 2 pixels on each side and snapped outward to whole
  // 64-pixel blocks.
  void mark_rect(const base::rect_t& rect);

  std::uint8_t* row(std::uint32_t r) { return flags_.data() + std::size_t{r} * columns_; }
  const std::uint8_t* row(std::uint32_t r) const {
    return flags_.data() + std::size_t{r} * columns_;
  }
  std::uint8_t* flags() { return flags_.data(); }
  const std::uint8_t* flags() const { return flags_.data(); }
  bool is_set(std::uint32_t column, std::uint32_t r) const { return row(r)[column] != 0; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t columns() const { return columns_; }
  std::uint32_t rows() const { return rows_; }
  std::size_t tile_count() const { return flags_.size(); }
  bool same_grid(const tile_map_t& other) const {
    return columns_ == other.columns_ && rows_ == other.rows_;
  }
  bool any() const;

  // Both false, changing nothing, when the grids differ in columns or rows.
  bool copy_from(const tile_map_t& other);
  bool merge_from(const tile_map_t& other);
  // An exact copy of another map of any size.
  void assign(const tile_map_t& other);

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
  std::vector<std::uint8_t> flags_;
};

// The capture side's name for the same map.
using tile_mask_t = tile_map_t;

// Tiles along a length of pixels (the last one partial).
inline constexpr std::uint32_t tiles_for(std::uint32_t pixels) {
  return static_cast<std::uint32_t>((std::uint64_t{pixels} + tile_size - 1) / tile_size);
}

}  // namespace imaging

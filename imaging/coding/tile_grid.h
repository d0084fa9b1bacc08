#pragma once
// Per-tile state of one coded frame, one entry per 64 x 64 coding tile
// (width / 64 + 1 columns, height / 64 + 1 rows: a width that is a multiple
// of 64 still gets one more column). What the four value arrays hold is the
// coder's affair; `set` takes them from a tile record.

#include <cstdint>
#include <vector>

namespace imaging {

// What the grid keeps of one coded tile.
struct tile_state_t {
  bool vp8 = false;
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  std::uint64_t luma_key = 0;
  std::uint64_t chroma_key = 0;
  std::uint32_t luma_slot = 0;
  std::uint32_t chroma_slot = 0;
};

class tile_grid_t {
 public:
  tile_grid_t(std::uint32_t width, std::uint32_t height)
      : columns_(width / 64 + 1),
        rows_(height / 64 + 1),
        first_(count(), 0),
        second_(count(), 0),
        third_(count(), 0),
        fourth_(count(), 0),
        changed_(count(), 0) {}

  // A record offers: bool vp8 (coded as a whole), column, row, luma_key,
  // chroma_key, luma_slot, chroma_slot. Positions outside the grid are ignored.
  template <class record_t>
  void set(const record_t& record) {
    if (record.column >= columns_ || record.row >= rows_) return;
    const std::size_t i = index(record.column, record.row);
    changed_[i] = record.vp8 ? 0 : 1;
    first_[i] = record.luma_key;
    second_[i] = record.chroma_key;
    third_[i] = record.luma_slot;
    fourth_[i] = record.chroma_slot;
  }
  void clear_changed() { std::fill(changed_.begin(), changed_.end(), 0); }

  std::uint32_t columns() const { return columns_; }
  std::uint32_t rows() const { return rows_; }
  std::size_t index(std::uint32_t column, std::uint32_t row) const {
    return std::size_t{row} * columns_ + column;
  }
  std::uint64_t first(std::size_t i) const { return first_[i]; }
  std::uint64_t second(std::size_t i) const { return second_[i]; }
  std::uint32_t third(std::size_t i) const { return third_[i]; }
  std::uint32_t fourth(std::size_t i) const { return fourth_[i]; }
  bool changed(std::size_t i) const { return changed_[i] != 0; }

 private:
  std::size_t count() const { return std::size_t{columns_} * rows_; }

  std::uint32_t columns_;
  std::uint32_t rows_;
  std::vector<std::uint64_t> first_;
  std::vector<std::uint64_t> second_;
  std::vector<std::uint32_t> third_;
  std::vector<std::uint32_t> fourth_;
  std::vector<std::uint8_t> changed_;
};

// The decoder's and encoder's name for the same grid.
using tile_state_grid_t = tile_grid_t;

}  // namespace imaging

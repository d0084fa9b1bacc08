#pragma once
// Which 16 x 16 blocks of each 64 x 64 coding tile changed or moved in the
// frame being coded, with the per-tile flags and times of the encoder's
// lossy adaptation. A tile's 32-bit mask keeps the keep bits low and the
// change bits high (block bit 4 * row + column): keep 0 / change 1 is sent,
// keep 1 / change 0 moved by the first offset, both 1 by the second.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace imaging {

// Two signed halves, horizontal then vertical: where the content went.
struct move_offset_t {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const move_offset_t&, const move_offset_t&) = default;
};

// 0: only what changed; 1: every changed tile whole once; 2: every tile whole.
inline constexpr std::int32_t change_incremental = 0;
inline constexpr std::int32_t change_refresh_tiles = 1;
inline constexpr std::int32_t change_everything = 2;

inline constexpr std::uint32_t whole_tile_mask = 0xFFFF0000u;

class tile_change_map_t {
 public:
  // The wire form carries two offsets, but the decoder applies only the
  // first, so a frame marks moves by one offset.
  static constexpr std::uint32_t max_offsets = 1;

  tile_change_map_t(std::uint32_t width, std::uint32_t height);

  // Masks, offsets and block levels to 0; flags, times and the count stay.
  void clear();
  // `grid` holds one byte per 16 x 16 block, `columns` per row; parts beyond
  // the map are ignored, a grid shorter than columns x rows is read as far as
  // it goes.
  void update(std::span<const std::uint8_t> grid, std::uint32_t columns, std::uint32_t rows,
              std::int32_t change_type);
  void recount();
  // Marks the block as moved by `offset` (keep bit set, change bit clear).
  // False, changing nothing, for a block outside the map or an offset other
  // than the one stored this frame.
  bool mark_moved(std::uint32_t block_column, std::uint32_t block_row, move_offset_t offset);

  std::uint32_t tile_columns() const { return tile_columns_; }
  std::uint32_t tile_rows() const { return tile_rows_; }
  std::uint32_t block_columns() const { return block_columns_; }
  std::uint32_t block_rows() const { return block_rows_; }
  std::uint32_t changed_tiles() const { return changed_tiles_; }
  std::uint32_t offset_count() const { return offset_count_; }
  const std::array<move_offset_t, max_offsets>& offsets() const { return offsets_; }

  std::span<std::uint32_t> masks() { return masks_; }
  std::span<const std::uint32_t> masks() const { return masks_; }
  std::span<std::uint8_t> refresh_flags() { return refresh_; }
  std::span<std::uint8_t> lossy_flags() { return lossy_; }
  std::span<const std::uint8_t> lossy_flags() const { return lossy_; }
  std::span<std::uint8_t> force_flags() { return force_; }
  std::span<std::uint64_t> still_since_ms() { return still_since_; }
  std::span<std::uint64_t> vp8_sent_ms() { return vp8_sent_; }
  std::span<const std::uint64_t> vp8_sent_ms() const { return vp8_sent_; }
  std::uint64_t now_ms = 0;
  std::uint64_t last_moved_ms = 0;

 private:
  std::uint32_t tile_columns_;
  std::uint32_t tile_rows_;
  std::uint32_t block_columns_;
  std::uint32_t block_rows_;
  std::array<move_offset_t, max_offsets> offsets_{};
  std::uint32_t offset_count_ = 0;
  std::vector<std::uint32_t> masks_;
  std::vector<std::uint16_t> levels_;
  std::vector<std::uint8_t> refresh_;
  std::vector<std::uint8_t> lossy_;
  std::vector<std::uint8_t> force_;
  std::vector<std::uint64_t> still_since_;
  std::vector<std::uint64_t> vp8_sent_;
  std::uint32_t changed_tiles_ = 0;
};

}  // namespace imaging

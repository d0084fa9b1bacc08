#pragma once
// One 64 x 64 tile of a coded frame and its planes. A tile is 16 blocks of
// 16 x 16 pixels; block bit 4 * block row + block column. The blocks sent
// are change & ~keep. Chroma planes come Cg first, then Co, like the kernels.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/coding/image_quality.h"

namespace imaging {

inline constexpr std::uint32_t tile_flag_vp8 = 1;
// The peer takes the plane from its store slot; the plane is not sent.
inline constexpr std::uint32_t tile_flag_luma_slot = 2;
inline constexpr std::uint32_t tile_flag_chroma_slot = 4;

inline constexpr std::uint32_t tile_pixels = 64;
inline constexpr std::uint32_t luma_plane_bytes = 64 * 64;

struct luma_plane_t {
  image_quality_t quality;
  std::array<std::uint8_t, luma_plane_bytes> bytes{};
};

// 4:2:0: 32 x 32 bytes per plane; 4:4:4: 64 x 64 16-bit samples per plane.
struct chroma_planes_t {
  image_quality_t quality;
  std::array<std::vector<std::uint16_t>, 2> wide;   // 4:4:4
  std::array<std::vector<std::uint8_t>, 2> narrow;  // 4:2:0

  std::uint32_t plane_bytes() const;
  const std::uint8_t* plane_data(int i) const;
  std::uint8_t* plane_data(int i);
};

struct coded_tile_t {
  std::uint32_t flags = 0;
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  std::uint64_t luma_key = 0;
  std::uint64_t chroma_key = 0;
  std::uint32_t luma_slot = 0;
  std::uint32_t chroma_slot = 0;
  // Keep mask in the low 16 bits, change mask in the high 16 bits.
  std::int32_t mask = 0;
  std::unique_ptr<luma_plane_t> luma;
  std::unique_ptr<chroma_planes_t> chroma;

  std::uint16_t keep_mask() const { return static_cast<std::uint16_t>(mask & 0xFFFF); }
  std::uint16_t change_mask() const {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(mask) >> 16) & 0xFFFF);
  }
  std::uint16_t sent_mask() const {
    return static_cast<std::uint16_t>(change_mask() & ~keep_mask());
  }
  void set_masks(std::uint16_t keep, std::uint16_t change) {
    mask = static_cast<std::int32_t>(std::uint32_t{keep} | (std::uint32_t{change} << 16));
  }
  bool vp8() const { return (flags & tile_flag_vp8) != 0; }

  // New planes with storage for the quality's subsampling.
  void assign_quality(const image_quality_t& quality);
};

}  // namespace imaging

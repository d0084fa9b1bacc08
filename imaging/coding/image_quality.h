#pragma once
// The quality of coded 64 x 64 tiles: chroma subsampling (0 4:2:0, 1 4:4:4)
// and the bits kept per luma (at most 8) and chroma (at most 9) sample, set
// directly or from a level 0..9, with the shifts and restore factors the
// colour kernels take. Restore multipliers repeat a 16-bit factor in four
// lanes of a 64-bit word.

#include <cstdint>
#include <string>

namespace imaging {

inline constexpr std::uint32_t subsampling_420 = 0;
inline constexpr std::uint32_t subsampling_444 = 1;
inline constexpr std::uint8_t level_from_bits = 255;

class image_quality_t {
 public:
  image_quality_t() = default;

  void set_bits(std::uint32_t subsampling, std::uint8_t ybits, std::uint8_t cbits);
  // Levels above 9 count as 9; chroma bits stay as they were for a
  // subsampling other than 0 and 1.
  void set_level(std::uint8_t level, std::uint32_t subsampling);

  std::uint32_t subsampling() const { return subsampling_; }
  std::uint8_t level() const { return level_; }
  std::uint8_t ybits() const { return ybits_; }
  std::uint8_t cbits() const { return cbits_; }

  std::uint32_t luma_shift() const { return 8u - ybits_; }
  std::uint32_t chroma_shift() const { return 9u - cbits_; }
  std::uint32_t luma_restore_shift() const;
  std::uint64_t luma_restore_multiplier() const;
  std::uint32_t chroma_restore_shift() const;
  std::uint64_t chroma_restore_multiplier() const;
  // The neutral chroma code of grayscale coding: the middle of the chroma
  // samples' range (128 for 8 bits, 256 for 9).
  std::uint16_t chroma_midpoint() const;

  // Subsampling or a bit depth differs (the level is not compared).
  bool differs(const image_quality_t& other) const;
  // "quality(subsampling=420, ybits=6, cbits=7)"; "ERROR" for an unknown subsampling.
  std::string describe() const;

 private:
  std::uint32_t subsampling_ = subsampling_420;
  std::uint8_t level_ = level_from_bits;
  std::uint8_t ybits_ = 0;
  std::uint8_t cbits_ = 0;
};

// The encoder's and decoder's name for the same record.
using quality_record_t = image_quality_t;

// A 16-bit factor in each of four lanes.
inline constexpr std::uint64_t four_lanes(std::uint16_t factor) {
  return std::uint64_t{factor} * 0x0001000100010001ull;
}

}  // namespace imaging

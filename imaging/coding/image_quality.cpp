/*
 * Turns a quality level or explicit bit depths into the shifts and multipliers that restore
 * reduced samples. The setters store only subsampling, level and bits; the restore values are
 * looked up on each call by the number of bits dropped, 8 minus the luma bits or 9 minus the
 * chroma bits. Drops outside a table give 0.
 */
#include "imaging/coding/image_quality.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace imaging {

namespace {

// Indexed by level. Neighbouring levels may share a luma depth and differ in chroma only: levels 1
// and 2 both keep 3 luma bits, but 4 and 5 chroma bits.
constexpr std::array<std::uint8_t, 10> luma_bits = {2, 3, 3, 4, 5, 5, 6, 6, 7, 8};
constexpr std::array<std::uint8_t, 10> chroma_bits_420 = {4, 4, 5, 5, 5, 6, 6, 7, 7, 8};
constexpr std::array<std::uint8_t, 10> chroma_bits_444 = {4, 4, 5, 5, 6, 6, 7, 7, 8, 9};

// By bits dropped; past the end 0.
constexpr std::array<std::uint16_t, 7> luma_factor = {128, 258, 520, 1056, 2176, 2336, 5440};
// Pairs with luma_factor entry by entry, so change both together: the largest code times its
// factor, shifted right, gives 255, as 3 * 5440 >> 6 does for 2 bits kept.
constexpr std::array<std::uint8_t, 7> luma_shift_by = {7, 7, 7, 7, 7, 6, 6};
// Entry 0 is zero: the 4:2:0 levels keep at most 8 chroma bits and so drop at least one.
constexpr std::array<std::uint16_t, 6> chroma_factor_420 = {0, 257, 258, 520, 1056, 2184};
constexpr std::array<std::uint8_t, 6> chroma_shift_420 = {0, 7, 6, 6, 6, 6};
constexpr std::array<std::uint16_t, 8> chroma_factor_444 = {1, 2, 515, 519, 527, 136, 583, 170};
constexpr std::array<std::uint8_t, 8> chroma_shift_444 = {0, 0, 7, 6, 5, 2, 3, 0};

template <class T, std::size_t n>
T lookup(const std::array<T, n>& table, std::uint32_t dropped) {
  // The count is unsigned, so more bits than the full depth wrap to a huge value and also give 0.
  return dropped < n ? table[dropped] : T{0};
}

}  // namespace

void image_quality_t::set_bits(std::uint32_t subsampling, std::uint8_t ybits, std::uint8_t cbits) {
  subsampling_ = subsampling;
  level_ = level_from_bits;
  ybits_ = ybits;
  cbits_ = cbits;
}

void image_quality_t::set_level(std::uint8_t level, std::uint32_t subsampling) {
  subsampling_ = subsampling;
  // Clamped before it is used as an index into the ten-entry tables.
  level_ = std::min<std::uint8_t>(level, 9);
  ybits_ = luma_bits[level_];
  if (subsampling == subsampling_420) cbits_ = chroma_bits_420[level_];
  if (subsampling == subsampling_444) cbits_ = chroma_bits_444[level_];
}

std::uint32_t image_quality_t::luma_restore_shift() const {
  return lookup(luma_shift_by, luma_shift());
}

std::uint64_t image_quality_t::luma_restore_multiplier() const {
  return four_lanes(lookup(luma_factor, luma_shift()));
}

std::uint32_t image_quality_t::chroma_restore_shift() const {
  if (subsampling_ == subsampling_420) return lookup(chroma_shift_420, chroma_shift());
  if (subsampling_ == subsampling_444) return lookup(chroma_shift_444, chroma_shift());
  return 0;
}

std::uint64_t image_quality_t::chroma_restore_multiplier() const {
  // Any subsampling but 4:4:4 takes the 4:2:0 factors, even an unknown one, for which the shift is
  // 0.
  if (subsampling_ == subsampling_444) return four_lanes(lookup(chroma_factor_444, chroma_shift()));
  return four_lanes(lookup(chroma_factor_420, chroma_shift()));
}

std::uint16_t image_quality_t::chroma_midpoint() const {
  // Zero bits would shift by -1, which is undefined, and above 16 the result no longer fits the
  // return type.
  if (cbits_ == 0 || cbits_ > 16) return 0;
  return static_cast<std::uint16_t>(1u << (cbits_ - 1));
}

bool image_quality_t::differs(const image_quality_t& other) const {
  return subsampling_ != other.subsampling_ || ybits_ != other.ybits_ || cbits_ != other.cbits_;
}

std::string image_quality_t::describe() const {
  const char* name = subsampling_ == subsampling_420   ? "420"
                     : subsampling_ == subsampling_444 ? "444"
                                                       : "ERROR";
  // The longest text, with ERROR and two three-digit depths, has 48 characters.
  char text[80];
  std::snprintf(text, sizeof text, "quality(subsampling=%s, ybits=%u, cbits=%u)", name,
                unsigned{ybits_}, unsigned{cbits_});
  return text;
}

}  // namespace imaging

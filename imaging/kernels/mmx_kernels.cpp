// The MMX tier. Its comparisons run in MMX registers; its colour kernels
// compute with the MMX build's formulas (per-pixel Cg sums, the lifting form
// of the 4:2:0 inverse, a zeroed fourth byte) 4 pixels at a time in plain
// code. x86-64 always has SSE2, so this tier is reached only by tests.

#include <mmintrin.h>

#include <cstring>

#include "imaging/kernels/kernel_tiers.h"
#include "imaging/kernels/scalar_colour.h"

namespace imaging::mmx {

namespace {

__m64 load64(const std::uint8_t* p) {
  __m64 v;
  std::memcpy(&v, p, 8);
  return v;
}

// Adds 1 per unequal 32-bit word of the 32 bytes at a and b to the two lanes of counts.
__m64 count_unequal_32(const std::uint8_t* a, const std::uint8_t* b, __m64 counts) {
  const __m64 ones = _mm_set1_pi32(-1);
  for (int i = 0; i < 32; i += 8) {
    __m64 equal = _mm_cmpeq_pi32(load64(a + i), load64(b + i));
    counts = _mm_sub_pi32(counts, _mm_xor_si64(equal, ones));
  }
  return counts;
}

std::uint32_t lane_sum(__m64 counts) {
  return static_cast<std::uint32_t>(_mm_cvtsi64_si32(counts)) +
         static_cast<std::uint32_t>(_mm_cvtsi64_si32(_mm_srli_si64(counts, 32)));
}

}  // namespace

std::uint32_t compare_pixels(const void* a, const void* b, std::uint32_t n) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  __m64 counts = _mm_setzero_si64();
  for (std::uint64_t i = 0; i < n; ++i) counts = count_unequal_32(pa + 32 * i, pb + 32 * i, counts);
  return lane_sum(counts);
}

std::uint32_t block_change_flags(const void* a, const void* b, std::uint32_t n,
                                 std::uint8_t* flags) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  std::uint32_t changed = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    __m64 counts = count_unequal_32(pa + 64 * i, pb + 64 * i, _mm_setzero_si64());
    counts = count_unequal_32(pa + 64 * i + 32, pb + 64 * i + 32, counts);
    if (lane_sum(counts) != 0) {
      flags[i] |= 1;
      changed = 1;
    }
  }
  return changed;
}

void end_simd() { _mm_empty(); }

KORVANE_SCALAR_FORWARD_420(rgb555_to_ycocg420, 4, per_pixel)
KORVANE_SCALAR_FORWARD_420(bgrx_to_ycocg420, 1, per_pixel)
KORVANE_SCALAR_FORWARD_420(rgbx_to_ycocg420, 2, per_pixel)

KORVANE_SCALAR_INVERSE_420(ycocg420_to_bgrx, 1, lifting, true)
KORVANE_SCALAR_INVERSE_420(ycocg420_to_rgbx, 2, lifting, true)
KORVANE_SCALAR_INVERSE_420(ycocg420_to_rgb555, 4, lifting, true)

}  // namespace imaging::mmx

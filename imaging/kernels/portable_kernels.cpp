// The portable build: plain per-pixel arithmetic that the compiler may
// vectorise for the baseline processor.

#include <cstring>

#include "imaging/kernels/kernel_tiers.h"
#include "imaging/kernels/scalar_colour.h"

namespace imaging::portable {

// Here n counts groups of 32 bytes, and the first unequal 8-byte word ends the scan with 1. The
// SSE2 and MMX tiers return a count of unequal 32-bit words instead, so only zero versus non-zero
// means the same in these tiers.
std::uint32_t compare_pixels(const void* a, const void* b, std::uint32_t n) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  // Widened before multiplying, as 4 * n would wrap in 32 bits from n = 2^30.
  for (std::uint64_t i = 0; i < 4 * static_cast<std::uint64_t>(n); ++i) {
    std::uint64_t wa, wb;
    std::memcpy(&wa, pa + 8 * i, 8);
    std::memcpy(&wb, pb + 8 * i, 8);
    if (wa != wb) return 1;
  }
  return 0;
}

std::uint32_t block_change_flags(const void*, const void*, std::uint32_t, std::uint8_t*) {
  return 0;
}

// No MMX registers are used here, so there is no state to clear.
void end_simd() {}

// Halving a column's R + B once can shift Cg: sums of 1 and 1 give 1 here, but 0 + 0 per pixel.
KORVANE_SCALAR_FORWARD_420(rgb555_to_ycocg420, 4, per_column)
KORVANE_SCALAR_FORWARD_420(rgb565_to_ycocg420, 5, per_column)
KORVANE_SCALAR_FORWARD_420(bgrx_to_ycocg420, 1, per_column)
KORVANE_SCALAR_FORWARD_420(rgbx_to_ycocg420, 2, per_column)

KORVANE_SCALAR_INVERSE_420(ycocg420_to_bgrx, 1, halves, false)
KORVANE_SCALAR_INVERSE_420(ycocg420_to_rgbx, 2, halves, false)
KORVANE_SCALAR_INVERSE_420(ycocg420_to_rgb555, 4, halves, false)
KORVANE_SCALAR_INVERSE_420(ycocg420_to_rgb565, 5, halves, false)

KORVANE_SCALAR_FORWARD_444(rgb555_to_ycocg444, 4)
KORVANE_SCALAR_FORWARD_444(rgb565_to_ycocg444, 5)
KORVANE_SCALAR_FORWARD_444(bgrx_to_ycocg444, 1)
KORVANE_SCALAR_FORWARD_444(rgbx_to_ycocg444, 2)

KORVANE_SCALAR_INVERSE_444(ycocg444_to_bgrx, 1, false)
KORVANE_SCALAR_INVERSE_444(ycocg444_to_rgbx, 2, false)
KORVANE_SCALAR_INVERSE_444(ycocg444_to_rgb555, 4, false)
KORVANE_SCALAR_INVERSE_444(ycocg444_to_rgb565, 5, false)

}  // namespace imaging::portable

// The tables live here, built with the baseline flags, so taking a tier's
// table never runs code of a wider instruction set.

#include "imaging/kernels/kernel_tiers.h"

namespace imaging {

namespace {

constexpr colour_tier_t portable_table{"portable", portable_kernels, portable::end_simd};

// Slots 3, 9 and 10 to 17 have no MMX build.
constexpr colour_tier_t mmx_table{
    "mmx",
    {mmx::compare_pixels, mmx::block_change_flags, mmx::rgb555_to_ycocg420,
     portable::rgb565_to_ycocg420, mmx::bgrx_to_ycocg420, mmx::rgbx_to_ycocg420,
     mmx::ycocg420_to_bgrx, mmx::ycocg420_to_rgbx, mmx::ycocg420_to_rgb555,
     portable::ycocg420_to_rgb565, portable::rgb555_to_ycocg444, portable::rgb565_to_ycocg444,
     portable::bgrx_to_ycocg444, portable::rgbx_to_ycocg444, portable::ycocg444_to_bgrx,
     portable::ycocg444_to_rgbx, portable::ycocg444_to_rgb555, portable::ycocg444_to_rgb565},
    mmx::end_simd};

constexpr colour_tier_t sse2_table{
    "sse2",
    {sse2::compare_pixels, portable::block_change_flags, KORVANE_COLOUR_SLOTS(sse2)},
    portable::end_simd};

// The AVX2 tier keeps the SSE2 comparison.
constexpr colour_tier_t avx2_table{
    "avx2",
    {sse2::compare_pixels, portable::block_change_flags, KORVANE_COLOUR_SLOTS(avx2)},
    portable::end_simd};

}  // namespace

const colour_tier_t& portable_tier() { return portable_table; }
const colour_tier_t& mmx_tier() { return mmx_table; }
const colour_tier_t& sse2_tier() { return sse2_table; }
const colour_tier_t& avx2_tier() { return avx2_table; }

}  // namespace imaging

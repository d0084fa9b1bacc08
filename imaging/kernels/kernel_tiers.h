#pragma once
// The builds of the kernels, one namespace per processor tier, and the table
// each tier installs. Each tier's code lives in a translation unit of its own
// built with that tier's instruction set, so a tier's kernels may only be
// called on a processor that has it (see processor_features()).

#include "imaging/kernels/colour_kernels.h"

// The sixteen colour kernels of a tier that builds every one of them.
#define KORVANE_DECLARE_COLOUR_KERNELS()                                                           \
  forward_420_kernel_t rgb555_to_ycocg420, rgb565_to_ycocg420, bgrx_to_ycocg420, rgbx_to_ycocg420; \
  inverse_420_kernel_t ycocg420_to_bgrx, ycocg420_to_rgbx, ycocg420_to_rgb555, ycocg420_to_rgb565; \
  forward_444_kernel_t rgb555_to_ycocg444, rgb565_to_ycocg444, bgrx_to_ycocg444, rgbx_to_ycocg444; \
  inverse_444_kernel_t ycocg444_to_bgrx, ycocg444_to_rgbx, ycocg444_to_rgb555, ycocg444_to_rgb565

// Slots 2 to 17 of a tier that builds every colour kernel, in slot order.
#define KORVANE_COLOUR_SLOTS(ns)                                                                  \
  ns::rgb555_to_ycocg420, ns::rgb565_to_ycocg420, ns::bgrx_to_ycocg420, ns::rgbx_to_ycocg420,     \
      ns::ycocg420_to_bgrx, ns::ycocg420_to_rgbx, ns::ycocg420_to_rgb555, ns::ycocg420_to_rgb565, \
      ns::rgb555_to_ycocg444, ns::rgb565_to_ycocg444, ns::bgrx_to_ycocg444, ns::rgbx_to_ycocg444, \
      ns::ycocg444_to_bgrx, ns::ycocg444_to_rgbx, ns::ycocg444_to_rgb555, ns::ycocg444_to_rgb565

namespace imaging {

namespace portable {
compare_kernel_t compare_pixels;
block_compare_kernel_t block_change_flags;  // returns 0 and writes nothing
KORVANE_DECLARE_COLOUR_KERNELS();
end_simd_hook_t end_simd;  // does nothing
}  // namespace portable

// 4-pixel steps with the MMX build's formulas; the comparisons use MMX
// registers, so this tier's hook clears the MMX state.
namespace mmx {
compare_kernel_t compare_pixels;
block_compare_kernel_t block_change_flags;
forward_420_kernel_t rgb555_to_ycocg420, bgrx_to_ycocg420, rgbx_to_ycocg420;
inverse_420_kernel_t ycocg420_to_bgrx, ycocg420_to_rgbx, ycocg420_to_rgb555;
end_simd_hook_t end_simd;  // EMMS
}  // namespace mmx

namespace sse2 {
compare_kernel_t compare_pixels;
KORVANE_DECLARE_COLOUR_KERNELS();
}  // namespace sse2

namespace avx2 {
KORVANE_DECLARE_COLOUR_KERNELS();
}  // namespace avx2

// The initial content of the process-wide table.
inline constexpr colour_kernels_t portable_kernels{
    portable::compare_pixels, portable::block_change_flags, KORVANE_COLOUR_SLOTS(portable)};

// What a tier installs: every slot and the hook.
struct colour_tier_t {
  const char* name;
  colour_kernels_t kernels;
  end_simd_hook_t* end_simd;
};

const colour_tier_t& portable_tier();
const colour_tier_t& mmx_tier();
const colour_tier_t& sse2_tier();
const colour_tier_t& avx2_tier();

// Writes a tier into the process-wide table and hook (select_colour_kernels,
// and tests that put the portable build back).
void install_colour_tier(const colour_tier_t& tier);

}  // namespace imaging

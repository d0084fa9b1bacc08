#pragma once
// The shapes of the per-pixel kernels and the table that holds one build of
// each. Every tier (portable, MMX, SSE2, AVX2) fills a table of this layout;
// callers pick a slot by pixel format and chroma mode, so the member order is
// part of the interface.
//
// Colour kernels count in groups of 4 pixels (`n`, at least 1; 0 does
// nothing). Pixel formats: 1 blue-green-red-x bytes, 2 red-green-blue-x
// bytes, 4 x1r5g5b5 words, 5 r5g6b5 words. Chroma rows come Cg first, then
// Co. A restore multiplier holds its 16-bit factor in each of four lanes.

#include <cstddef>
#include <cstdint>

namespace imaging {

// Zero when the 32 * n bytes at a and b are equal.
using compare_kernel_t = std::uint32_t(const void* a, const void* b, std::uint32_t n);
// Marks (flags[i] |= 1) each of the n 64-byte blocks that differ; non-zero when any did.
using block_compare_kernel_t = std::uint32_t(const void* a, const void* b, std::uint32_t n,
                                             std::uint8_t* flags);
using forward_420_kernel_t = void(const void* src_row0, const void* src_row1, std::uint8_t* y_row0,
                                  std::uint8_t* y_row1, std::uint16_t* cg_row,
                                  std::uint16_t* co_row, std::uint32_t luma_shift,
                                  std::uint32_t chroma_shift, std::uint32_t n);
using inverse_420_kernel_t = void(const std::uint8_t* y_row0, const std::uint8_t* y_row1,
                                  const std::uint16_t* cg_row, const std::uint16_t* co_row,
                                  void* dst_row0, void* dst_row1, std::uint32_t luma_restore_shift,
                                  std::uint32_t chroma_restore_shift,
                                  std::uint64_t luma_restore_multiplier,
                                  std::uint64_t chroma_restore_multiplier, std::uint32_t n);
using forward_444_kernel_t = void(const void* src_row, std::uint8_t* y_row, std::uint16_t* cg_row,
                                  std::uint16_t* co_row, std::uint32_t luma_shift,
                                  std::uint32_t chroma_shift, std::uint32_t n);
using inverse_444_kernel_t = void(const std::uint8_t* y_row, const std::uint16_t* cg_row,
                                  const std::uint16_t* co_row, void* dst_row,
                                  std::uint32_t luma_restore_shift,
                                  std::uint32_t chroma_restore_shift,
                                  std::uint64_t luma_restore_multiplier,
                                  std::uint64_t chroma_restore_multiplier, std::uint32_t n);
// Called after a batch of kernel calls, before any floating-point work.
using end_simd_hook_t = void();

// The 18 slots, in slot order.
struct colour_kernels_t {
  compare_kernel_t* compare_pixels;            // 0
  block_compare_kernel_t* block_change_flags;  // 1
  forward_420_kernel_t* rgb555_to_ycocg420;    // 2  format 4
  forward_420_kernel_t* rgb565_to_ycocg420;    // 3  format 5
  forward_420_kernel_t* bgrx_to_ycocg420;      // 4  format 1
  forward_420_kernel_t* rgbx_to_ycocg420;      // 5  format 2
  inverse_420_kernel_t* ycocg420_to_bgrx;      // 6  format 1
  inverse_420_kernel_t* ycocg420_to_rgbx;      // 7  format 2
  inverse_420_kernel_t* ycocg420_to_rgb555;    // 8  format 4
  inverse_420_kernel_t* ycocg420_to_rgb565;    // 9  format 5
  forward_444_kernel_t* rgb555_to_ycocg444;    // 10 format 4
  forward_444_kernel_t* rgb565_to_ycocg444;    // 11 format 5
  forward_444_kernel_t* bgrx_to_ycocg444;      // 12 format 1
  forward_444_kernel_t* rgbx_to_ycocg444;      // 13 format 2
  inverse_444_kernel_t* ycocg444_to_bgrx;      // 14 format 1
  inverse_444_kernel_t* ycocg444_to_rgbx;      // 15 format 2
  inverse_444_kernel_t* ycocg444_to_rgb555;    // 16 format 4
  inverse_444_kernel_t* ycocg444_to_rgb565;    // 17 format 5
};

inline constexpr std::size_t colour_kernel_slots = 18;
static_assert(sizeof(colour_kernels_t) == colour_kernel_slots * sizeof(void*));
static_assert(offsetof(colour_kernels_t, rgb555_to_ycocg420) == 2 * sizeof(void*));
static_assert(offsetof(colour_kernels_t, ycocg420_to_bgrx) == 6 * sizeof(void*));
static_assert(offsetof(colour_kernels_t, rgb555_to_ycocg444) == 10 * sizeof(void*));
static_assert(offsetof(colour_kernels_t, ycocg444_to_bgrx) == 14 * sizeof(void*));

// Slot i as an untyped entry (null past the last), for checks of which build a table holds.
const void* kernel_slot(const colour_kernels_t& table, std::size_t i);

// The kernel of a pixel format code (1, 2, 4 or 5); null for any other code.
forward_420_kernel_t* forward_420_kernel(const colour_kernels_t& table, std::int32_t format);
inverse_420_kernel_t* inverse_420_kernel(const colour_kernels_t& table, std::int32_t format);
forward_444_kernel_t* forward_444_kernel(const colour_kernels_t& table, std::int32_t format);
inverse_444_kernel_t* inverse_444_kernel(const colour_kernels_t& table, std::int32_t format);

// Bytes of one pixel of a kernel format; 0 for any other code.
std::uint32_t kernel_pixel_bytes(std::int32_t format);

}  // namespace imaging

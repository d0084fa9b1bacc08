#pragma once
// Colour transforms of spans of any width, over the kernels of one table.
// The kernels take whole groups of 4 pixels and, at 4:2:0, two rows; here the
// last 1 to 3 pixels of a span go through a scratch group that repeats the
// span's last pixel, and the odd last row of a picture stands in for the row
// below it, so every pixel is coded. The inverse writes back only the
// pixels of the span (and only the rows given).
//
// Plane rows hold `pixels` rounded up to a multiple of 4 values (luma and
// 4:4:4 chroma) or half that (4:2:0 chroma).

#include <cstdint>

#include "imaging/kernels/colour_kernels.h"

namespace imaging {

struct colour_shifts_t {
  std::uint32_t luma_shift;
  std::uint32_t chroma_shift;
};

struct colour_restore_t {
  std::uint32_t luma_restore_shift;
  std::uint32_t chroma_restore_shift;
  std::uint64_t luma_restore_multiplier;
  std::uint64_t chroma_restore_multiplier;
};

// `format` is the kernel's pixel format (1, 2, 4 or 5); `pixels` may be 0 (nothing happens).
void forward_444_row(forward_444_kernel_t* kernel, std::int32_t format, const void* src_row,
                     std::uint32_t pixels, std::uint8_t* y_row, std::uint16_t* cg_row,
                     std::uint16_t* co_row, colour_shifts_t shifts);

// src_row1 null: an odd last row; row 0 stands in for it and y_row1 may be null.
void forward_420_rows(forward_420_kernel_t* kernel, std::int32_t format, const void* src_row0,
                      const void* src_row1, std::uint32_t pixels, std::uint8_t* y_row0,
                      std::uint8_t* y_row1, std::uint16_t* cg_row, std::uint16_t* co_row,
                      colour_shifts_t shifts);

void inverse_444_row(inverse_444_kernel_t* kernel, std::int32_t format, const std::uint8_t* y_row,
                     const std::uint16_t* cg_row, const std::uint16_t* co_row, void* dst_row,
                     std::uint32_t pixels, const colour_restore_t& restore);

// dst_row1 null: an odd last row; only row 0 is written and y_row1 may be null.
void inverse_420_rows(inverse_420_kernel_t* kernel, std::int32_t format, const std::uint8_t* y_row0,
                      const std::uint8_t* y_row1, const std::uint16_t* cg_row,
                      const std::uint16_t* co_row, void* dst_row0, void* dst_row1,
                      std::uint32_t pixels, const colour_restore_t& restore);

}  // namespace imaging

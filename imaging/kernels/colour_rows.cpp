/*
 * Runs kernels that take whole groups of 4 pixels over rows of any width. A span is split into
 * whole groups, converted in place, and a tail of 1 to 3 pixels, converted through a scratch group
 * by a separate call with n = 1. The 4:2:0 functions also fill in for an absent second row: the
 * first row's input is used twice and the unwanted output goes to a small stack buffer, 64 pixels
 * per pass. An unknown format has a pixel size of 0 and makes each function return before any
 * kernel call.
 */
#include "imaging/kernels/colour_rows.h"

#include <cstring>

namespace imaging {

namespace {

// Pixels per pass when a row has to be stood in for by a scratch row.
constexpr std::uint32_t chunk = 64;
constexpr std::uint32_t max_pixel_bytes = 4;

// Four pixels: the `count` (1 to 3) at src, then the last of them repeated.
struct padded_group_t {
  alignas(16) std::uint8_t bytes[4 * max_pixel_bytes];
  padded_group_t(const std::uint8_t* src, std::size_t count, std::size_t bpp) {
    // With count 2 and 4-byte pixels this copies bytes 0 to 7, and the loop puts bytes 4 to 7 of
    // the source at offsets 8 and 12. A count of 0 would make the loop read before src, so callers
    // build a group only for a non-zero tail.
    std::memcpy(bytes, src, count * bpp);
    for (std::size_t i = count; i < 4; ++i)
      std::memcpy(bytes + i * bpp, src + (count - 1) * bpp, bpp);
  }
};

const std::uint8_t* bytes_of(const void* p) { return static_cast<const std::uint8_t*>(p); }
std::uint8_t* bytes_of(void* p) { return static_cast<std::uint8_t*>(p); }

}  // namespace

void forward_444_row(forward_444_kernel_t* kernel, std::int32_t format, const void* src_row,
                     std::uint32_t pixels, std::uint8_t* y_row, std::uint16_t* cg_row,
                     std::uint16_t* co_row, colour_shifts_t s) {
  const std::size_t bpp = kernel_pixel_bytes(format);
  const std::uint32_t groups = pixels / 4, tail = pixels % 4, done = 4 * groups;
  if (bpp == 0) return;
  if (groups) kernel(src_row, y_row, cg_row, co_row, s.luma_shift, s.chroma_shift, groups);
  // For 7 pixels, groups is 1, tail 3 and done 4: the call writes plane entries 4 to 7, which is
  // why the planes are sized in whole groups.
  if (tail) {
    padded_group_t g(bytes_of(src_row) + done * bpp, tail, bpp);
    kernel(g.bytes, y_row + done, cg_row + done, co_row + done, s.luma_shift, s.chroma_shift, 1);
  }
}

void forward_420_rows(forward_420_kernel_t* kernel, std::int32_t format, const void* src_row0,
                      const void* src_row1, std::uint32_t pixels, std::uint8_t* y_row0,
                      std::uint8_t* y_row1, std::uint16_t* cg_row, std::uint16_t* co_row,
                      colour_shifts_t s) {
  const std::size_t bpp = kernel_pixel_bytes(format);
  if (bpp == 0) return;
  const std::uint8_t* src0 = bytes_of(src_row0);
  const std::uint8_t* src1 = src_row1 ? bytes_of(src_row1) : src0;
  std::uint8_t spare_luma[chunk];
  // Without a second luma row, convert a chunk at a time into a spare one.
  const std::uint32_t step = y_row1 ? pixels : chunk;
  // With both luma rows there is a single pass. Without the second, 70 pixels take passes of 64
  // and 6; chunk is a multiple of 4, so only the last pass can have a tail and at / 2 is a whole
  // chroma index. The tail of that pass starts at pixel 68 and chroma entry 34.
  for (std::uint32_t at = 0; at < pixels; at += step) {
    const std::uint32_t count = pixels - at < step ? pixels - at : step;
    std::uint8_t* y1 = y_row1 ? y_row1 + at : spare_luma;
    const std::uint32_t groups = count / 4, tail = count % 4, done = 4 * groups;
    if (groups) {
      kernel(src0 + at * bpp, src1 + at * bpp, y_row0 + at, y1, cg_row + at / 2, co_row + at / 2,
             s.luma_shift, s.chroma_shift, groups);
    }
    if (tail) {
      padded_group_t g0(src0 + (at + done) * bpp, tail, bpp);
      padded_group_t g1(src1 + (at + done) * bpp, tail, bpp);
      kernel(g0.bytes, g1.bytes, y_row0 + at + done, y1 + done, cg_row + (at + done) / 2,
             co_row + (at + done) / 2, s.luma_shift, s.chroma_shift, 1);
    }
  }
}

void inverse_444_row(inverse_444_kernel_t* kernel, std::int32_t format, const std::uint8_t* y_row,
                     const std::uint16_t* cg_row, const std::uint16_t* co_row, void* dst_row,
                     std::uint32_t pixels, const colour_restore_t& r) {
  const std::size_t bpp = kernel_pixel_bytes(format);
  const std::uint32_t groups = pixels / 4, tail = pixels % 4, done = 4 * groups;
  if (bpp == 0) return;
  std::uint8_t* dst = bytes_of(dst_row);
  if (groups) {
    kernel(y_row, cg_row, co_row, dst, r.luma_restore_shift, r.chroma_restore_shift,
           r.luma_restore_multiplier, r.chroma_restore_multiplier, groups);
  }
  if (tail) {
    // The scratch starts as the destination's pixels, so bytes a build keeps stay as they were.
    padded_group_t g(dst + done * bpp, tail, bpp);
    kernel(y_row + done, cg_row + done, co_row + done, g.bytes, r.luma_restore_shift,
           r.chroma_restore_shift, r.luma_restore_multiplier, r.chroma_restore_multiplier, 1);
    // Copies the real pixels only; the results for the repeated ones are dropped, so nothing past
    // the span changes.
    std::memcpy(dst + done * bpp, g.bytes, tail * bpp);
  }
}

void inverse_420_rows(inverse_420_kernel_t* kernel, std::int32_t format, const std::uint8_t* y_row0,
                      const std::uint8_t* y_row1, const std::uint16_t* cg_row,
                      const std::uint16_t* co_row, void* dst_row0, void* dst_row1,
                      std::uint32_t pixels, const colour_restore_t& r) {
  const std::size_t bpp = kernel_pixel_bytes(format);
  if (bpp == 0) return;
  std::uint8_t* dst0 = bytes_of(dst_row0);
  std::uint8_t* dst1 = dst_row1 ? bytes_of(dst_row1) : nullptr;
  const std::uint8_t* luma1 = y_row1 ? y_row1 : y_row0;
  alignas(16) std::uint8_t spare_row[chunk * max_pixel_bytes];
  // Without a second destination row, write a chunk at a time into a spare one.
  const std::uint32_t step = dst1 ? pixels : chunk;
  for (std::uint32_t at = 0; at < pixels; at += step) {
    const std::uint32_t count = pixels - at < step ? pixels - at : step;
    std::uint8_t* d1 = dst1 ? dst1 + at * bpp : spare_row;
    const std::uint32_t groups = count / 4, tail = count % 4, done = 4 * groups;
    if (groups) {
      kernel(y_row0 + at, luma1 + at, cg_row + at / 2, co_row + at / 2, dst0 + at * bpp, d1,
             r.luma_restore_shift, r.chroma_restore_shift, r.luma_restore_multiplier,
             r.chroma_restore_multiplier, groups);
    }
    if (tail) {
      std::uint8_t* t0 = dst0 + (at + done) * bpp;
      std::uint8_t* t1 = d1 + done * bpp;
      padded_group_t g0(t0, tail, bpp);
      // Without a second row, t1 points into spare_row, which may not have been written yet, for
      // example with 3 pixels, so the scratch starts from row 0.
      padded_group_t g1(dst1 ? t1 : t0, tail, bpp);
      kernel(y_row0 + at + done, luma1 + at + done, cg_row + (at + done) / 2,
             co_row + (at + done) / 2, g0.bytes, g1.bytes, r.luma_restore_shift,
             r.chroma_restore_shift, r.luma_restore_multiplier, r.chroma_restore_multiplier, 1);
      std::memcpy(t0, g0.bytes, tail * bpp);
      if (dst1) std::memcpy(t1, g1.bytes, tail * bpp);
    }
  }
}

}  // namespace imaging

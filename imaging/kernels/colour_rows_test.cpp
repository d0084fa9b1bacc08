/*
 * Checks the row helpers against direct kernel calls on rows padded to whole groups, so the
 * expected values hold for whichever tier the parameter selects. Widths run from less than a group
 * to 70 pixels, which makes the 4:2:0 helpers take a second pass when a row is absent. Compared
 * output buffers carry extra entries with a known filling, so comparing them whole also shows
 * writes past the permitted range.
 */
#include "imaging/kernels/colour_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/kernels/kernel_tiers_test_util.h"

namespace imaging {
namespace {

using rows_test = test::tier_test_t;

constexpr std::int32_t formats[] = {1, 2, 4, 5};
// Restore values for planes coded with shifts of 0: (128 * v) >> 7 and (1 * v) >> 0 both give v
// back.
constexpr colour_restore_t full_444{7, 0, 0x0080008000800080ull, 0x0001000100010001ull};
// A chroma factor of 257 with shift 7 suits 8-bit chroma codes: 128 becomes 32896 >> 7 = 257 and
// 255 becomes 511.
constexpr colour_restore_t chroma8_420{7, 7, 0x0080008000800080ull, 0x0101010101010101ull};
// Spans that end inside a group, and one longer than the helpers' pass.
constexpr std::uint32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 9, 70};

// 1 to 4 give 4, 5 gives 8 and 70 gives 72.
std::uint32_t rounded(std::uint32_t pixels) { return (pixels + 3) / 4 * 4; }

// The row with its last pixel repeated up to a whole group.
std::vector<std::uint8_t> padded(const std::vector<std::uint8_t>& row, std::uint32_t pixels,
                                 std::uint32_t bpp) {
  std::vector<std::uint8_t> out(row.begin(), row.begin() + pixels * bpp);
  while (out.size() < rounded(pixels) * bpp) {
    // Built apart from the helpers' own scratch group, so a mistake there cannot hide in the
    // expected values.
    out.insert(out.end(), row.begin() + (pixels - 1) * bpp, row.begin() + pixels * bpp);
  }
  return out;
}

TEST_P(rows_test, forward_codes_the_last_pixels_as_a_repeated_group) {
  for (std::int32_t format : formats) {
    const std::uint32_t bpp = kernel_pixel_bytes(format);
    for (std::uint32_t pixels : widths) {
      SCOPED_TRACE(testing::Message() << "format " << format << " pixels " << pixels);
      // Planes are written up to whole, not up to pixels; only the guard entries behind it must
      // keep their filling.
      const std::uint32_t whole = rounded(pixels), guard = 8;
      std::vector<std::uint8_t> row0 = test::random_bytes(pixels * bpp, pixels);
      std::vector<std::uint8_t> row1 = test::random_bytes(pixels * bpp, pixels + 50);
      std::vector<std::uint8_t> pad0 = padded(row0, pixels, bpp), pad1 = padded(row1, pixels, bpp);

      std::vector<std::uint8_t> y(whole + guard, 0xEE), want_y = y;
      std::vector<std::uint16_t> cg(whole + guard, 0xEEEE), co = cg, want_cg = cg, want_co = cg;
      forward_444_row(forward_444_kernel(kernels(), format), format, row0.data(), pixels, y.data(),
                      cg.data(), co.data(), {1, 2});
      forward_444_kernel(kernels(), format)(pad0.data(), want_y.data(), want_cg.data(),
                                            want_co.data(), 1, 2, whole / 4);
      EXPECT_EQ(y, want_y);
      EXPECT_EQ(cg, want_cg);
      EXPECT_EQ(co, want_co);

      // Two rows, and an odd last row that stands in for the row below it.
      for (bool odd_last_row : {false, true}) {
        std::vector<std::uint8_t> y0(whole + guard, 0xEE), y1 = y0, want_y0 = y0, want_y1 = y0;
        std::vector<std::uint16_t> c(whole / 2 + guard, 0xEEEE), o = c, want_c = c, want_o = c;
        forward_420_rows(forward_420_kernel(kernels(), format), format, row0.data(),
                         odd_last_row ? nullptr : row1.data(), pixels, y0.data(),
                         odd_last_row ? nullptr : y1.data(), c.data(), o.data(), {0, 1});
        // pad0 given twice is what a missing row below means for the result: chroma is taken from
        // row 0 paired with itself.
        forward_420_kernel(kernels(), format)(pad0.data(), odd_last_row ? pad0.data() : pad1.data(),
                                              want_y0.data(), want_y1.data(), want_c.data(),
                                              want_o.data(), 0, 1, whole / 4);
        EXPECT_EQ(y0, want_y0);
        // In the odd case the helper got no y1 to fill, while the direct call did write want_y1,
        // so the two cannot be compared.
        if (!odd_last_row) {
          EXPECT_EQ(y1, want_y1);
        }
        EXPECT_EQ(c, want_c);
        EXPECT_EQ(o, want_o);
      }
    }
  }
}

TEST_P(rows_test, full_depth_444_round_trip_covers_every_pixel) {
  for (std::int32_t format : formats) {
    const std::uint32_t bpp = kernel_pixel_bytes(format);
    for (std::uint32_t pixels : widths) {
      SCOPED_TRACE(testing::Message() << "format " << format << " pixels " << pixels);
      std::vector<std::uint8_t> row = test::random_bytes(pixels * bpp, 7 * pixels);
      // Bit 15, in the second byte of each little-endian word, is not a colour bit, and the planes
      // cannot carry it back.
      if (format == 4) {
        for (std::size_t i = 1; i < row.size(); i += 2) row[i] &= 0x7F;
      }
      const std::uint32_t whole = rounded(pixels);
      std::vector<std::uint8_t> y(whole);
      std::vector<std::uint16_t> cg(whole), co(whole);
      forward_444_row(forward_444_kernel(kernels(), format), format, row.data(), pixels, y.data(),
                      cg.data(), co.data(), {0, 0});
      // Past the span the destination stays as it was; inside, the fourth
      // byte of 32-bit pixels follows the build, so start from the source's.
      std::vector<std::uint8_t> back = row;
      back.resize(row.size() + 8, 0x5A);
      inverse_444_row(inverse_444_kernel(kernels(), format), format, y.data(), cg.data(), co.data(),
                      back.data(), pixels, full_444);
      for (std::uint32_t i = 0; i < pixels; ++i) {
        EXPECT_EQ(std::memcmp(&back[i * bpp], &row[i * bpp], bpp <= 2 ? 2 : 3), 0) << i;
      }
      for (std::size_t i = row.size(); i < back.size(); ++i) ASSERT_EQ(back[i], 0x5A);
    }
  }
}

TEST_P(rows_test, inverse_420_writes_only_the_span_and_the_rows_given) {
  for (std::int32_t format : formats) {
    const std::uint32_t bpp = kernel_pixel_bytes(format);
    for (std::uint32_t pixels : widths) {
      SCOPED_TRACE(testing::Message() << "format " << format << " pixels " << pixels);
      const std::uint32_t whole = rounded(pixels);
      std::vector<std::uint8_t> y0 = test::random_bytes(whole, pixels),
                                y1 = test::random_bytes(whole, pixels + 1);
      std::vector<std::uint16_t> cg(whole / 2), co(whole / 2);
      for (std::uint32_t i = 0; i < whole / 2; ++i) {
        // Byte values keep the codes within the 8 bits that chroma8_420 restores.
        cg[i] = static_cast<std::uint16_t>(y0[i]);
        co[i] = static_cast<std::uint16_t>(y1[i]);
      }
      // What the kernel gives for the whole groups, into rows that start as `base`.
      std::vector<std::uint8_t> base = test::random_bytes(whole * bpp + 8, 3);
      std::vector<std::uint8_t> want0 = base, want1 = base;
      inverse_420_kernel(kernels(), format)(
          y0.data(), y1.data(), cg.data(), co.data(), want0.data(), want1.data(),
          chroma8_420.luma_restore_shift, chroma8_420.chroma_restore_shift,
          chroma8_420.luma_restore_multiplier, chroma8_420.chroma_restore_multiplier, whole / 4);
      // The direct call also wrote the padding pixels; putting base back from the end of the span
      // on states that the helper must leave them alone.
      std::copy(base.begin() + pixels * bpp, base.end(), want0.begin() + pixels * bpp);
      std::copy(base.begin() + pixels * bpp, base.end(), want1.begin() + pixels * bpp);

      std::vector<std::uint8_t> d0 = base, d1 = base;
      inverse_420_rows(inverse_420_kernel(kernels(), format), format, y0.data(), y1.data(),
                       cg.data(), co.data(), d0.data(), d1.data(), pixels, chroma8_420);
      EXPECT_EQ(d0, want0);
      EXPECT_EQ(d1, want1);

      std::vector<std::uint8_t> only = base;
      // Row 0 must come out as before: its pixels depend on its own luma and the shared chroma,
      // not on the absent row. At 70 pixels this crosses the boundary between two passes.
      inverse_420_rows(inverse_420_kernel(kernels(), format), format, y0.data(), nullptr, cg.data(),
                       co.data(), only.data(), nullptr, pixels, chroma8_420);
      EXPECT_EQ(only, want0);
    }
  }
}

TEST_P(rows_test, empty_spans_and_unknown_formats_do_nothing) {
  std::uint8_t y[4] = {1, 2, 3, 4};
  std::uint16_t c[4] = {5, 6, 7, 8};
  std::uint8_t pixels[16] = {9};
  forward_444_row(kernels().bgrx_to_ycocg444, 1, pixels, 0, y, c, c, {0, 0});
  // Format 3 here and 0 in the next call come with valid pointers and a count of 4, so only the
  // format check can stop them; the first and last calls have a valid format and a count of 0.
  forward_420_rows(kernels().bgrx_to_ycocg420, 3, pixels, pixels, 4, y, y, c, c, {0, 0});
  inverse_444_row(kernels().ycocg444_to_bgrx, 0, y, c, c, pixels, 4, full_444);
  inverse_420_rows(kernels().ycocg420_to_bgrx, 1, y, y, c, c, pixels, nullptr, 0, chroma8_420);
  EXPECT_EQ(y[0], 1);
  EXPECT_EQ(c[3], 8);
  EXPECT_EQ(pixels[0], 9);
  EXPECT_EQ(pixels[1], 0);
}

KORVANE_INSTANTIATE_TIER_TESTS(rows_test);

}  // namespace
}  // namespace imaging

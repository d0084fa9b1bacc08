/*
 * Tests the colour kernels of the tier given as parameter by calling table entries directly.
 * Expected values come from three sources: figures worked by hand, reference formulas in plain
 * integer arithmetic, and another tier's table. Builds may differ in the rounding of 4:2:0 Cg, the
 * 4:2:0 inverse formula and the fourth byte of 32-bit pixels; colour_test finds which rule applies
 * by looking at the slot, since a tier may hold the portable entry in some slots. Random input
 * uses fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/kernel_tiers_test_util.h"

namespace imaging {
namespace {

constexpr std::int32_t formats[] = {1, 2, 4, 5};

// Channels are int rather than bytes because inverse results run below 0 and above 255 until
// put_output clamps them.
struct rgb_t {
  int r;
  int g;
  int b;
  bool operator==(const rgb_t&) const = default;
};

std::uint32_t bytes_of(std::int32_t format) { return kernel_pixel_bytes(format); }

// Encodes 8-bit channels into a format (dropping low bits for 4 and 5).
void put_pixel(std::int32_t format, std::uint8_t* p, rgb_t c) {
  if (format == 1 || format == 2) {
    p[0] = static_cast<std::uint8_t>(format == 1 ? c.b : c.r);
    p[1] = static_cast<std::uint8_t>(c.g);
    p[2] = static_cast<std::uint8_t>(format == 1 ? c.r : c.b);
    return;
  }
  // Red 255 gives 31 << 10 = 0x7C00 in format 4 and 31 << 11 = 0xF800 in format 5, where green
  // keeps 6 bits and is shifted down by 2 instead of 3.
  std::uint16_t w =
      format == 4 ? static_cast<std::uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3))
                  : static_cast<std::uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
  std::memcpy(p, &w, 2);
}

// The widened 8-bit channels of a pixel, as the forward kernels see them.
rgb_t get_pixel(std::int32_t format, const std::uint8_t* p) {
  if (format == 1) return {p[2], p[1], p[0]};
  if (format == 2) return {p[0], p[1], p[2]};
  std::uint16_t w;
  std::memcpy(&w, p, 2);
  // v * 132 >> 4 equals (v << 3) | (v >> 2), the 5 bits followed by their top bits: 31 gives 255,
  // 16 gives 132 and 1 gives 8. For 6 bits, 63 gives 4095 >> 4 = 255 and 32 gives 130. A plain
  // left shift of 31 would stop at 248, short of full scale.
  auto w5 = [](int v) { return v * 132 >> 4; };
  auto w6 = [](int v) { return v * 65 >> 4; };
  if (format == 4) return {w5((w >> 10) & 31), w5((w >> 5) & 31), w5(w & 31)};
  return {w5(w >> 11), w6((w >> 5) & 63), w5(w & 31)};
}

int clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Writes reference output; keeps the fourth byte unless told to clear it.
void put_output(std::int32_t format, std::uint8_t* p, rgb_t c, bool zero_fourth) {
  // Clamping has to come before packing: a negative channel would set bits of its neighbours in a
  // 16-bit word.
  c = {clamp(c.r), clamp(c.g), clamp(c.b)};
  put_pixel(format, p, c);
  if ((format == 1 || format == 2) && zero_fourth) p[3] = 0;
}

struct ycocg_t {
  int y;
  int cg;
  int co;
};

// Lifting steps on whole numbers; they can be undone because the inverse recomputes the same
// halves. Red (255, 0, 0) gives co = 255, t = 127, cg = -127 and y = 127 + (-64) = 63, since >>
// rounds towards minus infinity. Adding 255 makes the differences, which lie in -255 to 255,
// non-negative codes: 128 and 510.
ycocg_t reference_444(rgb_t p, std::uint32_t ls, std::uint32_t cs) {
  int co = p.r - p.b;
  int t = p.b + (co >> 1);
  int cg = p.g - t;
  int y = t + (cg >> 1);
  return {y >> ls, (cg + 255) >> cs, (co + 255) >> cs};
}

// The 4:2:0 block values: p[0], p[1] of row 0, p[2], p[3] of row 1.
ycocg_t reference_420_chroma(const rgb_t p[4], std::uint32_t cs, bool per_column) {
  // Sums over the 2x2 block; cs + 2 divides by 4 along with the requested shift, and 1024 is an
  // offset of 256 for each of the four pixels. For four pixels of (1, 0, 0) and cs = 0, Co is (4 +
  // 1024) >> 2 = 257.
  int sum_r = 0, sum_g = 0, sum_b = 0, sum_cg = 0;
  for (int j = 0; j < 4; ++j) {
    sum_r += p[j].r;
    sum_g += p[j].g;
    sum_b += p[j].b;
    sum_cg += p[j].g - ((p[j].r + p[j].b) >> 1);
  }
  // The portable rounding halves red plus blue once per column instead of once per pixel. For four
  // pixels of (1, 0, 0), the per-pixel halves are 0 and Cg is 1024 >> 2 = 256, but each column
  // gives 2 >> 1 = 1, so Cg is (-2 + 1024) >> 2 = 255.
  if (per_column) {
    sum_cg = sum_g - ((p[0].r + p[0].b + p[2].r + p[2].b) >> 1) -
             ((p[1].r + p[1].b + p[3].r + p[3].b) >> 1);
  }
  return {0, (sum_cg + 1024) >> (cs + 2), (sum_r - sum_b + 1024) >> (cs + 2)};
}

struct pair_t {
  std::uint32_t m;
  std::uint32_t s;
};

// Copies m into four 16-bit lanes, as the kernels take it; m has to fit in 16 bits or it carries
// into the next lane.
std::uint64_t lanes(std::uint32_t m) { return 0x0001000100010001ull * m; }

rgb_t reference_inverse_444(int luma, int cgv, int cov, pair_t ly, pair_t lc) {
  // Undoes reference_444 in reverse order. For red, y = 63, cg = 128 - 255 = -127 and co = 510 -
  // 255 = 255 give t = 63 + 64 = 127, b = 0, r = 255 and g = 0.
  int y = (ly.m * luma) >> ly.s;
  int cg = static_cast<int>((lc.m * cgv) >> lc.s) - 255;
  int co = static_cast<int>((lc.m * cov) >> lc.s) - 255;
  int t = y - (cg >> 1);
  int b = t - (co >> 1);
  return {b + co, cg + t, b};
}

rgb_t reference_inverse_420(int luma, int cgv, int cov, pair_t ly, pair_t lc, bool lifting) {
  int y = (ly.m * luma) >> ly.s;
  int cg = static_cast<int>((lc.m * cgv) >> lc.s) - 256;
  int co = static_cast<int>((lc.m * cov) >> lc.s) - 256;
  // Both branches undo the same transform but halve at different points. With y = 100, cg = 3 and
  // co = 1, lifting gives t = 99 and the pixel (100, 102, 99), while adding and subtracting the
  // halves 1 and 0 gives (99, 101, 99).
  if (lifting) {
    int t = y - (cg >> 1);
    int b = t - (co >> 1);
    return {b + co, cg + t, b};
  }
  return {y - (cg >> 1) + (co >> 1), y + (cg >> 1), y - (cg >> 1) - (co >> 1)};
}

// Restore pairs by dropped bits, as the decoder passes them.
constexpr pair_t luma_pairs[] = {{128, 7},  {258, 7},  {520, 7}, {1056, 7},
                                 {2176, 7}, {2336, 6}, {5440, 6}};
// Entry 0 is not read, because the random rows draw 4:2:0 chroma shifts from 1 to 5. Entries 1 to
// 5 take the highest code left, 511 >> i, back to 511: entry 1 does 257 * 255 = 65535, and >> 7
// gives 511.
constexpr pair_t chroma_420_pairs[] = {{0, 0}, {257, 7}, {258, 6}, {520, 6}, {1056, 6}, {2184, 6}};
// Each entry takes its highest code, 510 >> i, back to 510: entry 2 does 515 * 127 = 65405, and >>
// 7 gives 510.
constexpr pair_t chroma_444_pairs[] = {{1, 0},   {2, 0},   {515, 7}, {519, 6},
                                       {527, 5}, {136, 2}, {583, 3}, {170, 0}};

std::size_t forward_420_slot(std::int32_t f) { return f == 4 ? 2 : f == 5 ? 3 : f == 1 ? 4 : 5; }
std::size_t inverse_420_slot(std::int32_t f) { return f == 1 ? 6 : f == 2 ? 7 : f == 4 ? 8 : 9; }
// The 4:4:4 inverses lie 8 slots after the 4:2:0 ones in the same order: format 1 is slot 6 there
// and 14 here.
std::size_t inverse_444_slot(std::int32_t f) { return inverse_420_slot(f) + 8; }

class colour_test : public test::tier_test_t {
 protected:
  // Whether this tier's slot holds the portable build (its rounding and fourth-byte rules).
  bool portable_build(std::size_t slot) const {
    // Asks about the slot, not the tier: the MMX table holds portable entries in slots 3, 9 and 10
    // to 17.
    return kernel_slot(kernels(), slot) == kernel_slot(portable_tier().kernels, slot);
  }
  // The MMX build of the 4:2:0 inverse undoes the lifting steps.
  bool lifting_420(std::int32_t format) const {
    // For format 5 the MMX table has the portable entry in slot 9, so the lifting formula applies
    // to formats 1, 2 and 4 only.
    return is("mmx") && !portable_build(inverse_420_slot(format));
  }
};

TEST_P(colour_test, forward_444_of_red_white_and_black) {
  struct case_t {
    rgb_t colour;
    ycocg_t planes;
  };
  // Channels of 0 and 255 survive the narrow formats exactly, so one set of planes serves the four
  // formats.
  const case_t cases[] = {
      {{255, 0, 0}, {63, 128, 510}},
      {{255, 255, 255}, {255, 255, 255}},
      {{0, 0, 0}, {0, 255, 255}},
  };
  for (std::int32_t format : formats) {
    for (const case_t& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << format << " colour " << c.colour.r << ","
                                      << c.colour.g << "," << c.colour.b);
      std::uint8_t src[16];
      for (int i = 0; i < 4; ++i) put_pixel(format, src + i * bytes_of(format), c.colour);
      std::uint8_t y[4];
      std::uint16_t cg[4], co[4];
      forward_444_kernel(kernels(), format)(src, y, cg, co, 0, 0, 1);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(y[i], c.planes.y);
        EXPECT_EQ(cg[i], c.planes.cg);
        EXPECT_EQ(co[i], c.planes.co);
      }
      // And back.
      std::uint8_t dst[16] = {};
      inverse_444_kernel(kernels(), format)(y, cg, co, dst, 7, 0, lanes(128), lanes(1), 1);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(dst + i * bytes_of(format), src + i * bytes_of(format),
                              format <= 2 ? 3 : 2),
                  0);
      }
    }
  }
}

TEST_P(colour_test, narrow_channels_widen_by_repeating_their_high_bits) {
  struct case_t {
    std::int32_t format;
    // 0x0421 has a one in the lowest bit of each 5-bit channel, so n * 0x0421 is grey level n. The
    // fourth case adds bit 15 and must equal the second. Green alone, 63 << 5, widens to 255: t is
    // 0, cg 255 and y 127, hence a Cg code of 510.
    std::uint16_t word;
    int luma;
    int cg;
  };
  // Grey words give the widened channel as luma; a green-only word gives it as Cg - 255.
  const case_t cases[] = {
      {4, 31 * 0x0421, 255, 255},
      {4, 16 * 0x0421, 132, 255},
      {4, 1 * 0x0421, 8, 255},
      {4, 0x8000 | 16 * 0x0421, 132, 255},
      {5, 63 << 5, 127, 255 + 255},
      {5, 32 << 5, 65, 255 + 130},
      {5, (31 << 11) | (63 << 5) | 31, 255, 255},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " word " << c.word);
    std::uint16_t src[4] = {c.word, c.word, c.word, c.word};
    std::uint8_t y[4];
    std::uint16_t cg[4], co[4];
    forward_444_kernel(kernels(), c.format)(src, y, cg, co, 0, 0, 1);
    EXPECT_EQ(y[3], c.luma);
    EXPECT_EQ(cg[3], c.cg);
  }
}

TEST_P(colour_test, forward_420_worked_blocks) {
  struct case_t {
    std::int32_t format;
    rgb_t colour;
    std::uint32_t luma_shift;
    std::uint32_t chroma_shift;
    int luma;
    // Two expected Cg values, because portable and vector builds round it differently: red 1 gives
    // 255 against 256. Red 255 at chroma shift 1 gives 514 >> 3 and 516 >> 3, both 64. Red 1 is
    // tried only in formats 1 and 2, as the 5-bit channels would drop it.
    int cg_portable;
    int cg_vector;
    int co;
  };
  const case_t cases[] = {
      {1, {1, 0, 0}, 0, 0, 0, 255, 256, 257},  {2, {1, 0, 0}, 0, 0, 0, 255, 256, 257},
      {1, {255, 0, 0}, 0, 1, 63, 64, 64, 255}, {2, {255, 0, 0}, 0, 1, 63, 64, 64, 255},
      {4, {255, 0, 0}, 0, 1, 63, 64, 64, 255}, {5, {255, 0, 0}, 0, 1, 63, 64, 64, 255},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " red " << c.colour.r);
    std::uint8_t src[2][16];
    for (auto& row : src)
      for (int i = 0; i < 4; ++i) put_pixel(c.format, row + i * bytes_of(c.format), c.colour);
    std::uint8_t y[2][4];
    std::uint16_t cg[2], co[2];
    forward_420_kernel(kernels(), c.format)(src[0], src[1], y[0], y[1], cg, co, c.luma_shift,
                                            c.chroma_shift, 1);
    // Chosen by slot, so that format 5 on the MMX tier, which has the portable entry there, gets
    // the portable value.
    const int expected_cg =
        portable_build(forward_420_slot(c.format)) ? c.cg_portable : c.cg_vector;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(y[0][i], c.luma);
      EXPECT_EQ(y[1][i], c.luma);
    }
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(cg[k], expected_cg);
      EXPECT_EQ(co[k], c.co);
    }
  }
}

TEST_P(colour_test, inverse_420_worked_value) {
  // Luma 100, Cg 129 and Co 128 at 8-bit chroma: cg 3, co 1.
  for (std::int32_t format : formats) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    std::uint8_t y[2][4];
    std::memset(y, 100, sizeof y);
    std::uint16_t cg[2] = {129, 129}, co[2] = {128, 128};
    std::uint8_t dst[2][16] = {};
    inverse_420_kernel(kernels(), format)(y[0], y[1], cg, co, dst[0], dst[1], 7, 7, lanes(128),
                                          lanes(257), 1);
    // (257 * 129) >> 7 = 259 and (257 * 128) >> 7 = 257, less 256 each, are the cg and co that go
    // into the two formulas.
    const rgb_t expected = lifting_420(format) ? rgb_t{100, 102, 99} : rgb_t{99, 101, 99};
    // dst and want both start at zero, so the fourth byte compares equal whether a build keeps or
    // clears it.
    std::uint8_t want[16] = {};
    put_pixel(format, want, expected);
    for (const auto& row : dst) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(row + i * bytes_of(format), want, bytes_of(format)), 0) << i;
      }
    }
    if (format <= 2) {
      EXPECT_EQ(get_pixel(format, dst[1] + 12), expected);
    }
  }
}

TEST_P(colour_test, fourth_byte_kept_only_by_the_portable_build) {
  for (std::int32_t format : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    std::uint8_t y[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    std::uint16_t chroma[4] = {255, 255, 255, 255};
    std::uint8_t dst[2][16];
    std::memset(dst, 0xAB, sizeof dst);
    inverse_420_kernel(kernels(), format)(y[0], y[1], chroma, chroma, dst[0], dst[1], 7, 7,
                                          lanes(128), lanes(257), 1);
    const int fourth_420 = portable_build(inverse_420_slot(format)) ? 0xAB : 0;
    std::uint8_t row[16];
    std::memset(row, 0xAB, sizeof row);
    inverse_444_kernel(kernels(), format)(y[0], chroma, chroma, row, 7, 0, lanes(128), lanes(1), 1);
    const int fourth_444 = portable_build(inverse_444_slot(format)) ? 0xAB : 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(dst[0][4 * i + 3], fourth_420);
      EXPECT_EQ(dst[1][4 * i + 3], fourth_420);
      EXPECT_EQ(row[4 * i + 3], fourth_444);
    }
    // The values so far follow the slots; these lines fix which tiers they must belong to. MMX has
    // its own 4:2:0 inverses for formats 1 and 2 but portable 4:4:4 ones, so only its 4:4:4 output
    // keeps the byte.
    EXPECT_EQ(fourth_420, is("portable") ? 0xAB : 0);
    EXPECT_EQ(fourth_444, is("portable") || is("mmx") ? 0xAB : 0);
  }
}

// Clamping must come last. In the third case blue is 128 + 128 + 128 = 384 before clamping, and
// the lifting build derives red from it as 384 - 256 = 128; from a blue already cut to 255, red
// would become 0. The codes are chosen so that both formulas agree on the clamped pixel.
TEST_P(colour_test, inverse_420_clamps_each_channel) {
  struct case_t {
    std::uint8_t luma;
    std::uint16_t chroma;
    rgb_t halves;
    rgb_t lifting;
  };
  // cg = co = -256 at code 0 and 255 at code 255 (pair 257, 7).
  const case_t cases[] = {
      {0, 0, {0, 0, 255}, {0, 0, 255}},
      {255, 255, {255, 255, 1}, {255, 255, 1}},
      {128, 0, {128, 0, 255}, {128, 0, 255}},
  };
  for (std::int32_t format : {1, 2}) {
    for (const case_t& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << format << " luma " << int(c.luma));
      std::uint8_t y[2][4];
      std::memset(y, c.luma, sizeof y);
      std::uint16_t chroma[2] = {c.chroma, c.chroma};
      std::uint8_t dst[2][16] = {};
      inverse_420_kernel(kernels(), format)(y[0], y[1], chroma, chroma, dst[0], dst[1], 7, 7,
                                            lanes(128), lanes(257), 1);
      EXPECT_EQ(get_pixel(format, dst[1] + 4), lifting_420(format) ? c.lifting : c.halves);
    }
  }
}

TEST_P(colour_test, format_4_ignores_bit_15_and_never_writes_it) {
  // 64 words, used as one row of 16 groups at 4:4:4 and as two rows of 8 groups at 4:2:0.
  std::vector<std::uint8_t> bytes = test::random_bytes(2 * 64, 21);
  std::vector<std::uint8_t> cleared = bytes;
  for (std::size_t i = 1; i < cleared.size(); i += 2) cleared[i] &= 0x7F;
  std::uint8_t y[2][64], y_cleared[2][64];
  std::uint16_t cg[2][64], co[2][64], cg_cleared[2][64], co_cleared[2][64];
  kernels().rgb555_to_ycocg444(bytes.data(), y[0], cg[0], co[0], 0, 0, 16);
  kernels().rgb555_to_ycocg444(cleared.data(), y_cleared[0], cg_cleared[0], co_cleared[0], 0, 0,
                               16);
  EXPECT_EQ(std::memcmp(y[0], y_cleared[0], 64), 0);
  EXPECT_EQ(std::memcmp(cg[0], cg_cleared[0], 128), 0);
  EXPECT_EQ(std::memcmp(co[0], co_cleared[0], 128), 0);
  kernels().rgb555_to_ycocg420(bytes.data(), bytes.data() + 64, y[1], y[1] + 32, cg[1], co[1], 0, 1,
                               8);
  kernels().rgb555_to_ycocg420(cleared.data(), cleared.data() + 64, y_cleared[1], y_cleared[1] + 32,
                               cg_cleared[1], co_cleared[1], 0, 1, 8);
  EXPECT_EQ(std::memcmp(y[1], y_cleared[1], 64), 0);
  EXPECT_EQ(std::memcmp(cg[1], cg_cleared[1], 32), 0);
  EXPECT_EQ(std::memcmp(co[1], co_cleared[1], 32), 0);

  std::uint16_t out[3][64];
  // Bit 15 starts set in each word, so a build that kept the old bit would fail as well as one
  // that wrote a one.
  std::memset(out, 0xFF, sizeof out);
  kernels().ycocg444_to_rgb555(y[0], cg[0], co[0], out[0], 7, 0, lanes(128), lanes(1), 16);
  kernels().ycocg420_to_rgb555(y[1], y[1] + 32, cg[1], co[1], out[1], out[2], 7, 7, lanes(128),
                               lanes(257), 8);
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < (row == 0 ? 64 : 32); ++i) ASSERT_EQ(out[row][i] & 0x8000, 0) << row;
  }
}

TEST_P(colour_test, full_depth_444_round_trip_is_exact) {
  // About a million random pixels per format: a colour of format 4 turns up 32 times on average
  // and one of format 5 16 times, while the 32-bit formats are only sampled.
  constexpr std::uint32_t pixels = 1 << 20;
  for (std::int32_t format : formats) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    const std::uint32_t bpp = bytes_of(format);
    std::vector<std::uint8_t> src = test::random_bytes(pixels * bpp, 100 + format);
    if (format == 4)
      for (std::size_t i = 1; i < src.size(); i += 2) src[i] &= 0x7F;
    std::vector<std::uint8_t> y(pixels);
    std::vector<std::uint16_t> cg(pixels), co(pixels);
    std::vector<std::uint8_t> back(src.size());
    forward_444_kernel(kernels(), format)(src.data(), y.data(), cg.data(), co.data(), 0, 0,
                                          pixels / 4);
    // The fourth byte of 32-bit pixels is either kept or cleared; make both equal to the source.
    back = src;
    inverse_444_kernel(kernels(), format)(y.data(), cg.data(), co.data(), back.data(), 7, 0,
                                          lanes(128), lanes(1), pixels / 4);
    if (format <= 2) {
      for (std::size_t i = 3; i < src.size(); i += 4) back[i] = src[i];
    }
    std::size_t first_difference = 0;
    while (first_difference < src.size() && src[first_difference] == back[first_difference])
      ++first_difference;
    EXPECT_EQ(first_difference, src.size());
  }
}

// Every kernel against the reference formulas on random rows of 1 to 16
// groups, with the bytes around each span left as they were.
TEST_P(colour_test, random_rows_match_the_reference) {
  std::mt19937 rng(77);
  constexpr std::uint32_t guard = 8;
  for (std::int32_t format : formats) {
    const std::uint32_t bpp = bytes_of(format);
    // Taken from the slots, since within one tier they may differ by format: at 4:2:0 on MMX,
    // format 5 follows the portable rules and format 1 does not.
    const bool per_column = portable_build(forward_420_slot(format));
    const bool zero_420 = !portable_build(inverse_420_slot(format));
    const bool zero_444 = !portable_build(inverse_444_slot(format));
    for (std::uint32_t n = 1; n <= 16; ++n) {
      SCOPED_TRACE(testing::Message() << "format " << format << " n " << n);
      const std::uint32_t px = 4 * n, cn = 2 * n;
      // The ranges match the restore tables: entries 0 to 6 for luma, 0 to 7 for 4:4:4 chroma and
      // 1 to 5 for 4:2:0 chroma.
      const std::uint32_t ls = rng() % 7, cs444 = rng() % 8, cs420 = 1 + rng() % 5;
      std::vector<std::uint8_t> src0 = test::random_bytes(px * bpp, rng());
      std::vector<std::uint8_t> src1 = test::random_bytes(px * bpp, rng());

      // Forward 4:4:4.
      std::vector<std::uint8_t> y(px + guard, 0xEE), want_y = y;
      std::vector<std::uint16_t> cg(px + guard, 0xEEEE), co = cg, want_cg = cg, want_co = cg;
      for (std::uint32_t i = 0; i < px; ++i) {
        ycocg_t v = reference_444(get_pixel(format, &src0[i * bpp]), ls, cs444);
        want_y[i] = static_cast<std::uint8_t>(v.y);
        want_cg[i] = static_cast<std::uint16_t>(v.cg);
        want_co[i] = static_cast<std::uint16_t>(v.co);
      }
      forward_444_kernel(kernels(), format)(src0.data(), y.data(), cg.data(), co.data(), ls, cs444,
                                            n);
      EXPECT_EQ(y, want_y);
      EXPECT_EQ(cg, want_cg);
      EXPECT_EQ(co, want_co);

      // Forward 4:2:0.
      std::vector<std::uint8_t> y0(px + guard, 0xEE), y1 = y0, want_y0 = y0, want_y1 = y0;
      std::vector<std::uint16_t> cg2(cn + guard, 0xEEEE), co2 = cg2, want_cg2 = cg2, want_co2 = cg2;
      // Chroma entry k covers columns 2k and 2k + 1 of both rows, and the block lists row 0 before
      // row 1 as the per-column sums expect.
      for (std::uint32_t k = 0; k < cn; ++k) {
        rgb_t block[4] = {
            get_pixel(format, &src0[2 * k * bpp]), get_pixel(format, &src0[(2 * k + 1) * bpp]),
            get_pixel(format, &src1[2 * k * bpp]), get_pixel(format, &src1[(2 * k + 1) * bpp])};
        ycocg_t v = reference_420_chroma(block, cs420, per_column);
        want_cg2[k] = static_cast<std::uint16_t>(v.cg);
        want_co2[k] = static_cast<std::uint16_t>(v.co);
        // Luma is coded per pixel as at 4:4:4; the chroma shift does not reach y, so 0 is passed.
        want_y0[2 * k] = static_cast<std::uint8_t>(reference_444(block[0], ls, 0).y);
        want_y0[2 * k + 1] = static_cast<std::uint8_t>(reference_444(block[1], ls, 0).y);
        want_y1[2 * k] = static_cast<std::uint8_t>(reference_444(block[2], ls, 0).y);
        want_y1[2 * k + 1] = static_cast<std::uint8_t>(reference_444(block[3], ls, 0).y);
      }
      forward_420_kernel(kernels(), format)(src0.data(), src1.data(), y0.data(), y1.data(),
                                            cg2.data(), co2.data(), ls, cs420, n);
      EXPECT_EQ(y0, want_y0);
      EXPECT_EQ(y1, want_y1);
      EXPECT_EQ(cg2, want_cg2);
      EXPECT_EQ(co2, want_co2);

      // Inverse 4:4:4 and 4:2:0 of random codes within their depths.
      const pair_t ly = luma_pairs[ls], lc444 = chroma_444_pairs[cs444],
                   lc420 = chroma_420_pairs[cs420];
      std::vector<std::uint8_t> luma0(px), luma1(px);
      std::vector<std::uint16_t> c444a(px), c444b(px), c420a(cn), c420b(cn);
      for (std::uint32_t i = 0; i < px; ++i) {
        // Only codes the shift can leave: with ls = 6 that is 0 to 3. Within these depths the
        // product of code and multiplier stays below 65536, so the plain formulas and 16-bit lanes
        // agree; the largest is 257 * 255 = 65535.
        luma0[i] = static_cast<std::uint8_t>(rng() % ((255u >> ls) + 1));
        luma1[i] = static_cast<std::uint8_t>(rng() % ((255u >> ls) + 1));
        c444a[i] = static_cast<std::uint16_t>(rng() % ((510u >> cs444) + 1));
        c444b[i] = static_cast<std::uint16_t>(rng() % ((510u >> cs444) + 1));
      }
      for (std::uint32_t k = 0; k < cn; ++k) {
        c420a[k] = static_cast<std::uint16_t>(rng() % ((511u >> cs420) + 1));
        c420b[k] = static_cast<std::uint16_t>(rng() % ((511u >> cs420) + 1));
      }
      std::vector<std::uint8_t> out = test::random_bytes((px + guard) * bpp, rng());
      // Starting from a copy makes the guard pixels, and the fourth bytes of builds that keep
      // them, part of the expected result.
      std::vector<std::uint8_t> want_out = out;
      for (std::uint32_t i = 0; i < px; ++i) {
        put_output(format, &want_out[i * bpp],
                   reference_inverse_444(luma0[i], c444a[i], c444b[i], ly, lc444), zero_444);
      }
      inverse_444_kernel(kernels(), format)(luma0.data(), c444a.data(), c444b.data(), out.data(),
                                            ly.s, lc444.s, lanes(ly.m), lanes(lc444.m), n);
      EXPECT_EQ(out, want_out);

      std::vector<std::uint8_t> out0 = test::random_bytes((px + guard) * bpp, rng());
      std::vector<std::uint8_t> out1 = test::random_bytes((px + guard) * bpp, rng());
      std::vector<std::uint8_t> want_out0 = out0, want_out1 = out1;
      const bool lifting = lifting_420(format);
      for (std::uint32_t i = 0; i < px; ++i) {
        put_output(format, &want_out0[i * bpp],
                   reference_inverse_420(luma0[i], c420a[i / 2], c420b[i / 2], ly, lc420, lifting),
                   zero_420);
        put_output(format, &want_out1[i * bpp],
                   reference_inverse_420(luma1[i], c420a[i / 2], c420b[i / 2], ly, lc420, lifting),
                   zero_420);
      }
      inverse_420_kernel(kernels(), format)(luma0.data(), luma1.data(), c420a.data(), c420b.data(),
                                            out0.data(), out1.data(), ly.s, lc420.s, lanes(ly.m),
                                            lanes(lc420.m), n);
      EXPECT_EQ(out0, want_out0);
      EXPECT_EQ(out1, want_out1);
    }
  }
}

// The vector builds compute in 16-bit lanes and the portable build follows
// them, so the inverse agrees on any codes, pairs and shifts; only the
// fourth byte of 32-bit pixels differs.
TEST_P(colour_test, inverse_agrees_with_portable_on_any_codes) {
  if (is("portable") || is("mmx")) GTEST_SKIP() << "compared with the portable build itself";
  std::mt19937 rng(5);
  const colour_kernels_t& base = portable_tier().kernels;
  for (std::int32_t format : formats) {
    const std::uint32_t bpp = bytes_of(format);
    for (std::uint32_t n = 1; n <= 16; ++n) {
      SCOPED_TRACE(testing::Message() << "format " << format << " n " << n);
      std::vector<std::uint8_t> luma = test::random_bytes(8 * n, rng());
      std::vector<std::uint16_t> chroma(8 * n);
      for (auto& c : chroma) c = static_cast<std::uint16_t>(rng());
      // Shifts reach 19 and multipliers 65535, so products can overflow 16 bits and shifts can
      // pass the lane width; random_rows_match_the_reference stays within the coded depths.
      const std::uint32_t sy = rng() % 20, sc = rng() % 20;
      const std::uint64_t my = lanes(rng() & 0xFFFF), mc = lanes(rng() & 0xFFFF);
      // Three parts of 4n pixels: the 4:4:4 row and the two 4:2:0 rows. The zero fill hides the
      // fourth-byte difference, as keeping and clearing both give 0.
      std::vector<std::uint8_t> a(12 * n * bpp, 0), b = a;
      inverse_444_kernel(kernels(), format)(luma.data(), chroma.data(), chroma.data() + 4 * n,
                                            a.data(), sy, sc, my, mc, n);
      inverse_444_kernel(base, format)(luma.data(), chroma.data(), chroma.data() + 4 * n, b.data(),
                                       sy, sc, my, mc, n);
      inverse_420_kernel(kernels(), format)(luma.data(), luma.data() + 4 * n, chroma.data(),
                                            chroma.data() + 2 * n, a.data() + 4 * n * bpp,
                                            a.data() + 8 * n * bpp, sy, sc, my, mc, n);
      inverse_420_kernel(base, format)(luma.data(), luma.data() + 4 * n, chroma.data(),
                                       chroma.data() + 2 * n, b.data() + 4 * n * bpp,
                                       b.data() + 8 * n * bpp, sy, sc, my, mc, n);
      EXPECT_EQ(a, b);
    }
  }
}

// The same for the forward kernels and any shift counts: the vector builds
// give the portable build's luma, Co and 4:4:4 values, and the 4:2:0 Cg of
// the MMX-formula build (formats 1, 2 and 4, which it builds).
TEST_P(colour_test, forward_agrees_with_the_plain_builds_on_any_shift) {
  if (is("portable") || is("mmx")) GTEST_SKIP() << "compared with the plain builds themselves";
  std::mt19937 rng(6);
  // Counts at and around 8, 16 and 32, and the two largest. In the reference formula the 4:2:0
  // chroma shift is the count plus 2, so 30 reaches 32 and 0xFFFFFFFE would wrap to 0 in 32 bits;
  // the builds must agree there too.
  const std::uint32_t shifts[] = {0,  1,  6,  7,  8,  13,          14,         15,
                                  16, 29, 30, 31, 32, 0xFFFFFFFEu, 0xFFFFFFFFu};
  const colour_kernels_t& plain = portable_tier().kernels;
  const colour_kernels_t& per_pixel = mmx_tier().kernels;
  for (std::int32_t format : formats) {
    const std::uint32_t bpp = bytes_of(format);
    for (std::uint32_t n = 1; n <= 16; ++n) {
      const std::uint32_t ls = shifts[rng() % std::size(shifts)];
      const std::uint32_t cs = shifts[rng() % std::size(shifts)];
      SCOPED_TRACE(testing::Message()
                   << "format " << format << " n " << n << " shifts " << ls << " " << cs);
      std::vector<std::uint8_t> src = test::random_bytes(8 * n * bpp, rng());
      std::vector<std::uint8_t> y(8 * n), want_y(8 * n);
      std::vector<std::uint16_t> cg(4 * n), co(4 * n), want_cg(4 * n), want_co(4 * n);
      forward_444_kernel(kernels(), format)(src.data(), y.data(), cg.data(), co.data(), ls, cs, n);
      forward_444_kernel(plain, format)(src.data(), want_y.data(), want_cg.data(), want_co.data(),
                                        ls, cs, n);
      EXPECT_EQ(y, want_y);
      EXPECT_EQ(cg, want_cg);
      EXPECT_EQ(co, want_co);

      const std::uint8_t* row1 = src.data() + 4 * n * bpp;
      forward_420_kernel(kernels(), format)(src.data(), row1, y.data(), y.data() + 4 * n, cg.data(),
                                            co.data(), ls, cs, n);
      forward_420_kernel(plain, format)(src.data(), row1, want_y.data(), want_y.data() + 4 * n,
                                        want_cg.data(), want_co.data(), ls, cs, n);
      EXPECT_EQ(y, want_y);
      EXPECT_EQ(co, want_co);
      // The MMX table has the portable entry for format 5, which rounds Cg per column, so it
      // cannot serve as the per-pixel reference there.
      if (format != 5) {
        forward_420_kernel(per_pixel, format)(src.data(), row1, want_y.data(),
                                              want_y.data() + 4 * n, want_cg.data(), want_co.data(),
                                              ls, cs, n);
        EXPECT_EQ(cg, want_cg);
      }
    }
  }
}

// Spans below 16 pixels go to the SSE2 kernel of the slot, whatever the input.
TEST(avx2_kernels, short_spans_give_the_sse2_result) {
  if (!processor_features().avx2) GTEST_SKIP() << "this processor has no AVX2";
  const colour_kernels_t& wide = avx2_tier().kernels;
  const colour_kernels_t& narrow = sse2_tier().kernels;
  std::mt19937 rng(8);
  for (std::int32_t format : formats) {
    const std::uint32_t bpp = bytes_of(format);
    for (std::uint32_t n = 1; n <= 3; ++n) {
      SCOPED_TRACE(testing::Message() << "format " << format << " n " << n);
      std::vector<std::uint8_t> src = test::random_bytes(8 * n * bpp, rng());
      std::vector<std::uint8_t> luma = test::random_bytes(8 * n, rng());
      std::vector<std::uint16_t> chroma(8 * n);
      for (auto& c : chroma) c = static_cast<std::uint16_t>(rng() % 512);
      const std::uint32_t ls = rng() % 7, cs = rng() % 8, sy = 7, sc = rng() % 8;
      const std::uint64_t my = lanes(128 + rng() % 4096), mc = lanes(1 + rng() % 600);
      std::vector<std::uint8_t> y[2], out[2];
      std::vector<std::uint16_t> cg[2], co[2];
      const colour_kernels_t* tables[2] = {&wide, &narrow};
      for (int t = 0; t < 2; ++t) {
        const colour_kernels_t& k = *tables[t];
        // Room for the 4:4:4 result followed by the 4:2:0 one: 4n + 8n luma entries and pixels, 4n
        // + 2n of each chroma plane. Separate areas keep one call from overwriting another's
        // result before the comparison.
        y[t].assign(12 * n, 0);
        cg[t].assign(6 * n, 0);
        co[t].assign(6 * n, 0);
        out[t].assign(12 * n * bpp, 0);
        forward_444_kernel(k, format)(src.data(), y[t].data(), cg[t].data(), co[t].data(), ls, cs,
                                      n);
        forward_420_kernel(k, format)(src.data(), src.data() + 4 * n * bpp, y[t].data() + 4 * n,
                                      y[t].data() + 8 * n, cg[t].data() + 4 * n,
                                      co[t].data() + 4 * n, ls, cs, n);
        inverse_444_kernel(k, format)(luma.data(), chroma.data(), chroma.data() + 4 * n,
                                      out[t].data(), sy, sc, my, mc, n);
        inverse_420_kernel(k, format)(luma.data(), luma.data() + 4 * n, chroma.data(),
                                      chroma.data() + 2 * n, out[t].data() + 4 * n * bpp,
                                      out[t].data() + 8 * n * bpp, sy, sc, my, mc, n);
      }
      EXPECT_EQ(y[0], y[1]);
      EXPECT_EQ(cg[0], cg[1]);
      EXPECT_EQ(co[0], co[1]);
      EXPECT_EQ(out[0], out[1]);
    }
  }
}

// With null pointers a kernel that loaded or stored before testing n would crash, so returning at
// all is the check.
TEST_P(colour_test, no_groups_touch_nothing) {
  for (std::int32_t format : formats) {
    forward_444_kernel(kernels(), format)(nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    forward_420_kernel(kernels(), format)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                          0, 0);
    inverse_444_kernel(kernels(), format)(nullptr, nullptr, nullptr, nullptr, 7, 0, lanes(128),
                                          lanes(1), 0);
    inverse_420_kernel(kernels(), format)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 7,
                                          7, lanes(128), lanes(257), 0);
  }
}

KORVANE_INSTANTIATE_TIER_TESTS(colour_test);

}  // namespace
}  // namespace imaging

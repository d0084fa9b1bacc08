#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/kernels/kernel_tiers_test_util.h"

namespace imaging {
namespace {

using compare_test = test::tier_test_t;

// What compare_pixels returns when exactly `differing` 32-bit words differ:
// the portable build stops at the first, the others count them.
std::uint32_t expected_result(const std::string& tier, std::uint32_t differing) {
  if (differing == 0) return 0;
  return tier == "portable" ? 1 : differing;
}

TEST_P(compare_test, result_by_differing_words) {
  struct case_t {
    const char* what;
    std::uint32_t groups;
    std::vector<std::size_t> changed_bytes;
    std::uint32_t differing_words;
  };
  const case_t cases[] = {
      {"equal", 2, {}, 0},
      {"one byte", 2, {17}, 1},
      {"two bytes of one word", 1, {8, 11}, 1},
      {"two words", 2, {0, 40}, 2},
      {"last word of the span", 3, {95}, 1},
      {"every word", 1, {0, 4, 8, 12, 16, 20, 24, 28}, 8},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> a = test::random_bytes(32 * c.groups, 5);
    std::vector<std::uint8_t> b = a;
    for (std::size_t i : c.changed_bytes) b[i] ^= 0x40;
    EXPECT_EQ(kernels().compare_pixels(a.data(), b.data(), c.groups),
              expected_result(GetParam(), c.differing_words));
  }
}

TEST_P(compare_test, counts_unequal_words_of_random_spans) {
  std::mt19937 rng(11);
  for (std::uint32_t groups = 1; groups <= 8; ++groups) {
    std::vector<std::uint8_t> a = test::random_bytes(32 * groups, groups);
    std::vector<std::uint8_t> b = a;
    std::uint32_t differing = 0;
    for (std::uint32_t w = 0; w < 8 * groups; ++w) {
      if (rng() % 3 == 0) {
        b[4 * w + rng() % 4] ^= 1;
        ++differing;
      }
    }
    EXPECT_EQ(kernels().compare_pixels(a.data(), b.data(), groups),
              expected_result(GetParam(), differing))
        << groups << " groups";
  }
}

TEST_P(compare_test, unaligned_spans_give_the_aligned_result) {
  alignas(32) std::uint8_t a[32 * 4 + 16];
  alignas(32) std::uint8_t b[32 * 4 + 16];
  std::vector<std::uint8_t> bytes = test::random_bytes(32 * 4, 3);
  std::vector<std::uint8_t> other = bytes;
  other[5] ^= 1;
  other[70] ^= 1;
  std::memcpy(a, bytes.data(), bytes.size());
  std::memcpy(b, other.data(), other.size());
  const std::uint32_t aligned = kernels().compare_pixels(a, b, 4);
  EXPECT_EQ(aligned, expected_result(GetParam(), 2));
  for (std::size_t offset_a : {0, 1, 3, 8}) {
    for (std::size_t offset_b : {0, 4, 7, 15}) {
      std::memmove(a + offset_a, bytes.data(), bytes.size());
      std::memmove(b + offset_b, other.data(), other.size());
      EXPECT_EQ(kernels().compare_pixels(a + offset_a, b + offset_b, 4), aligned)
          << offset_a << " " << offset_b;
    }
  }
}

TEST_P(compare_test, no_groups_compare_equal_without_reading) {
  EXPECT_EQ(kernels().compare_pixels(nullptr, nullptr, 0), 0u);
}

TEST_P(compare_test, block_flags) {
  std::vector<std::uint8_t> a = test::random_bytes(64 * 3, 9);
  std::vector<std::uint8_t> b = a;
  b[64 + 33] ^= 0x80;  // the second block only
  std::uint8_t flags[3] = {0, 0, 0x10};
  std::uint32_t result = kernels().block_change_flags(a.data(), b.data(), 3, flags);
  if (is("mmx")) {
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0x10);
  } else {
    // Only the MMX build marks blocks; the others report nothing.
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(flags[1], 0);
  }
}

TEST_P(compare_test, block_flags_of_equal_blocks_stay_as_they_were) {
  std::vector<std::uint8_t> a = test::random_bytes(64 * 2, 4);
  std::uint8_t flags[2] = {1, 6};
  EXPECT_EQ(kernels().block_change_flags(a.data(), a.data(), 2, flags), 0u);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 6);
  EXPECT_EQ(kernels().block_change_flags(nullptr, nullptr, 0, nullptr), 0u);
}

KORVANE_INSTANTIATE_TIER_TESTS(compare_test);

}  // namespace
}  // namespace imaging

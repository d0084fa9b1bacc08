/*
 * Checks that selection puts exactly one tier's kernels and hook into the process-wide table, and
 * that the tiers are put together from the builds expected of them. Entries are compared as
 * addresses through kernel_slot, so no kernel runs and a tier the processor lacks can still be
 * installed and examined. The table outlives each test, so tests that install a tier use a fixture
 * that puts the portable build back.
 */
#include "imaging/kernels/colour_kernel_table.h"

#include <gtest/gtest.h>

#include <string>

#include "base/logging/log_test_util.h"
#include "imaging/kernels/kernel_tiers.h"

namespace imaging {
namespace {

class kernel_table_test : public base::test::log_fixture {
 protected:
  // starts_with_the_portable_build holds in any test order only because the table is restored
  // here.
  void TearDown() override {
    install_colour_tier(portable_tier());
    log_fixture::TearDown();
  }
};

// Compares the hook as well as the 18 slots: a table from one tier with the hook of another would
// pass a check of the slots alone.
void expect_installed(const colour_tier_t& tier) {
  for (std::size_t i = 0; i < colour_kernel_slots; ++i) {
    EXPECT_EQ(kernel_slot(colour_kernel_table(), i), kernel_slot(tier.kernels, i)) << "slot " << i;
  }
  EXPECT_EQ(end_simd_hook(), tier.end_simd);
}

TEST_F(kernel_table_test, starts_with_the_portable_build) {
  expect_installed(portable_tier());
  end_simd();  // a hook with no kernel run before it does nothing
}

TEST_F(kernel_table_test, first_tier_present_wins) {
  struct case_t {
    processor_features_t features;
    const colour_tier_t* tier;
    const char* line;  // null: nothing logged
  };
  const case_t cases[] = {
      {{true, true, true}, &avx2_tier(), "AVX2"},
      {{true, false, false}, &avx2_tier(), "AVX2"},
      {{false, true, true}, &sse2_tier(), "SSE2"},
      {{false, false, true}, &mmx_tier(), "MMX"},
      {{false, false, false}, &portable_tier(), nullptr},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.tier->name);
    // Starting from the portable build lets the last case, which installs nothing, find it in
    // place instead of the previous case's MMX entries.
    install_colour_tier(portable_tier());
    // The log grows over the cases, so only text past this length belongs to the current one.
    const std::size_t before = contents().size();
    select_colour_kernels(c.features);
    expect_installed(*c.tier);
    std::string logged = contents().substr(before);
    if (c.line) {
      EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
    // Selecting again writes the same entries.
    select_colour_kernels(c.features);
    expect_installed(*c.tier);
  }
}

TEST_F(kernel_table_test, selects_by_this_processor) {
  select_colour_kernels();
  processor_features_t f = processor_features();
  expect_installed(f.avx2   ? avx2_tier()
                   : f.sse2 ? sse2_tier()
                   : f.mmx  ? mmx_tier()
                            : portable_tier());
  EXPECT_TRUE(f.sse2);  // always on x86-64
}

TEST(kernel_tiers, builds_each_tier_installs) {
  const void* portable_compare = kernel_slot(portable_tier().kernels, 0);
  const void* portable_blocks = kernel_slot(portable_tier().kernels, 1);
  // AVX2: the SSE2 comparison, the portable block flags, AVX2 colour kernels.
  EXPECT_EQ(kernel_slot(avx2_tier().kernels, 0), kernel_slot(sse2_tier().kernels, 0));
  EXPECT_EQ(kernel_slot(avx2_tier().kernels, 1), portable_blocks);
  EXPECT_EQ(kernel_slot(sse2_tier().kernels, 1), portable_blocks);
  EXPECT_NE(kernel_slot(sse2_tier().kernels, 0), portable_compare);
  // Starts at 2 because the two comparison slots, which tiers share, are checked on their own.
  for (std::size_t i = 2; i < colour_kernel_slots; ++i) {
    EXPECT_NE(kernel_slot(avx2_tier().kernels, i), kernel_slot(sse2_tier().kernels, i)) << i;
    EXPECT_NE(kernel_slot(sse2_tier().kernels, i), kernel_slot(portable_tier().kernels, i)) << i;
    // MMX: slots 3, 9 and 10 to 17 keep the portable build.
    bool mmx_own = i != 3 && i != 9 && i < 10;
    // Comparing two booleans tests both directions: at slot 4 the MMX entry must differ from the
    // portable one, at slot 9 it must be the same.
    EXPECT_EQ(kernel_slot(mmx_tier().kernels, i) != kernel_slot(portable_tier().kernels, i),
              mmx_own)
        << i;
  }
  EXPECT_NE(kernel_slot(mmx_tier().kernels, 0), portable_compare);
  EXPECT_NE(kernel_slot(mmx_tier().kernels, 1), portable_blocks);
  // One past the last index, 17, gives null.
  EXPECT_EQ(kernel_slot(mmx_tier().kernels, colour_kernel_slots), nullptr);
  // Only the MMX tier has a hook that does something.
  EXPECT_NE(mmx_tier().end_simd, portable_tier().end_simd);
  EXPECT_EQ(sse2_tier().end_simd, portable_tier().end_simd);
  EXPECT_EQ(avx2_tier().end_simd, portable_tier().end_simd);
}

TEST(kernel_tiers, kernels_by_pixel_format) {
  const colour_kernels_t& k = sse2_tier().kernels;
  EXPECT_EQ(forward_420_kernel(k, 1), k.bgrx_to_ycocg420);
  EXPECT_EQ(forward_420_kernel(k, 4), k.rgb555_to_ycocg420);
  EXPECT_EQ(inverse_420_kernel(k, 2), k.ycocg420_to_rgbx);
  EXPECT_EQ(inverse_420_kernel(k, 5), k.ycocg420_to_rgb565);
  EXPECT_EQ(forward_444_kernel(k, 5), k.rgb565_to_ycocg444);
  EXPECT_EQ(inverse_444_kernel(k, 1), k.ycocg444_to_bgrx);
  // Codes below, between and above the valid 1, 2, 4 and 5.
  for (std::int32_t format : {0, 3, 6, -1}) {
    EXPECT_EQ(forward_420_kernel(k, format), nullptr);
    EXPECT_EQ(inverse_420_kernel(k, format), nullptr);
    EXPECT_EQ(forward_444_kernel(k, format), nullptr);
    EXPECT_EQ(inverse_444_kernel(k, format), nullptr);
    EXPECT_EQ(kernel_pixel_bytes(format), 0u);
  }
  EXPECT_EQ(kernel_pixel_bytes(2), 4u);
  EXPECT_EQ(kernel_pixel_bytes(4), 2u);
}

int hook_calls = 0;
void counting_hook() { ++hook_calls; }

TEST_F(kernel_table_test, guard_runs_the_hook_when_leaving_by_exception) {
  install_colour_tier({"counting", portable_kernels, counting_hook});
  hook_calls = 0;
  try {
    end_simd_guard_t guard;
    // Unwinding destroys the guard before the handler is entered, so the count is already 1 when
    // it is checked.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(hook_calls, 1);
}

}  // namespace
}  // namespace imaging

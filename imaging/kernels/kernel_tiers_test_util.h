#pragma once
// Helpers of the kernel tests: every tier's table by name, skipping the AVX2
// tier on processors without it, and random bytes from a fixed seed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/kernels/colour_kernel_table.h"
#include "imaging/kernels/kernel_tiers.h"

namespace imaging::test {

inline const colour_tier_t& tier_named(const std::string& name) {
  if (name == "mmx") return mmx_tier();
  if (name == "sse2") return sse2_tier();
  if (name == "avx2") return avx2_tier();
  return portable_tier();
}

inline bool tier_runs_here(const std::string& name) {
  return name != "avx2" || processor_features().avx2;
}

inline const std::vector<std::string>& tier_names() {
  static const std::vector<std::string> names = {"portable", "mmx", "sse2", "avx2"};
  return names;
}

// A test over one tier's table; the tier's hook runs after every test.
class tier_test_t : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!tier_runs_here(GetParam())) GTEST_SKIP() << "this processor has no AVX2";
  }
  void TearDown() override { tier().end_simd(); }
  const colour_tier_t& tier() const { return tier_named(GetParam()); }
  const colour_kernels_t& kernels() const { return tier().kernels; }
  bool is(const char* name) const { return GetParam() == name; }
};

inline std::string tier_test_name(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

#define KORVANE_INSTANTIATE_TIER_TESTS(suite)                                                \
  INSTANTIATE_TEST_SUITE_P(tiers, suite, ::testing::ValuesIn(::imaging::test::tier_names()), \
                           ::imaging::test::tier_test_name)

inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

}  // namespace imaging::test

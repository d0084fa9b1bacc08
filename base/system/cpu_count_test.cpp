#include "base/system/cpu_count.h"

#include <gtest/gtest.h>

namespace {

TEST(cpu_count, logical_count_rule) {
  using opt = std::optional<std::uint32_t>;
  struct {
    opt performance, logical;
    std::uint32_t expected;
  } const cases[] = {
      {24, 32, 16},
      {8, 12, 8},
      {std::nullopt, 6, 6},
      {std::nullopt, 40, 16},
      {std::nullopt, std::nullopt, 4},
      {0, std::nullopt, 4},
      {16, 16, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::choose_logical_cpu_count(c.performance, c.logical), c.expected);
  }
}

TEST(cpu_count, system_answers_are_sane) {
  std::uint32_t logical = base::logical_cpu_count();
  EXPECT_GE(logical, 1u);
  EXPECT_LE(logical, 16u);
  EXPECT_GE(base::physical_cpu_count(), 1u);
}

}  // namespace

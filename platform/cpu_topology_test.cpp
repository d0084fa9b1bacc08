#include "platform/cpu_topology.h"

#include <gtest/gtest.h>

namespace {

TEST(cpu_count, kernel_cpu_lists) {
  struct {
    const char* text;
    std::optional<std::uint32_t> expected;
  } const cases[] = {
      {"0-3", 4},
      {"0-3,8,10-11\n", 7},
      {"5", 1},
      {"", std::nullopt},
      {"3-1", std::nullopt},
      {"0,", std::nullopt},
      {"a-b", std::nullopt},
      {"0-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::count_cpu_list(c.text), c.expected) << c.text;
}

TEST(cpu_count, system_answers_are_positive) {
  auto logical = platform::logical_processor_count();
  ASSERT_TRUE(logical.has_value());
  EXPECT_GE(*logical, 1u);
  auto cores = platform::physical_core_count();
  if (cores) {
    EXPECT_LE(*cores, *logical);
  }
}

}  // namespace

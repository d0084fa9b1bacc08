#include "base/system/memory_size.h"

#include <gtest/gtest.h>

#include "platform/physical_memory.h"

namespace {

TEST(memory_size, reports_the_platform_figure) {
  const uint64_t bytes = base::physical_memory_bytes();
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(bytes, platform::physical_memory_bytes());
}

}  // namespace

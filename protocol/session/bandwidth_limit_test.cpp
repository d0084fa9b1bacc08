#include "protocol/session/bandwidth_limit.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(bandwidth_limit, both_parts_are_required) {
  std::uint32_t enable = 7;
  std::uint32_t limit = 7;
  ASSERT_TRUE(parse_bandwidth_limit("enable_bandwidth_limit=1,limit_after=300", enable, limit));
  EXPECT_EQ(enable, 1u);
  EXPECT_EQ(limit, 300u);
  ASSERT_TRUE(parse_bandwidth_limit(" limit_after=5 , enable_bandwidth_limit=0", enable, limit));
  EXPECT_EQ(enable, 0u);
  EXPECT_EQ(limit, 5u);
  for (const char* bad :
       {"enable_bandwidth_limit=1", "limit_after=3", "", "enable_bandwidth_limit=x,limit_after=3",
        "enable_bandwidth_limit=,limit_after=3", "enable_bandwidth_limit=#1f,limit_after=3"}) {
    enable = limit = 9;
    EXPECT_FALSE(parse_bandwidth_limit(bad, enable, limit)) << bad;
    EXPECT_EQ(enable, 9u) << bad;
    EXPECT_EQ(limit, 9u) << bad;
  }
}

}  // namespace
}  // namespace app

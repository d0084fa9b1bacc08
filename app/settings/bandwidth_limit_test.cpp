#include "app/settings/bandwidth_limit.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(parse_bandwidth_limit, the_two_items_in_either_order) {
  struct case_t {
    const char* text;
    bool ok;
    std::uint32_t enable;
    std::uint32_t limit;
  } cases[] = {
      {"enable_bandwidth_limit=1,limit_after=1048576", true, 1, 1048576},
      {"limit_after=1048576,enable_bandwidth_limit=1", true, 1, 1048576},
      {"enable_bandwidth_limit=#10,limit_after=0", true, 16, 0},
      {"enable_bandwidth_limit=#1,limit_after=#ff", true, 1, 255},
      // Empty pieces are dropped, two commas included.
      {"enable_bandwidth_limit=1,,limit_after=5", true, 1, 5},
      {",enable_bandwidth_limit=0,limit_after=5,", true, 0, 5},
      // A blank before a name: that piece begins with neither.
      {"enable_bandwidth_limit=1, limit_after=5", false, 0, 0},
      {" limit_after=5,enable_bandwidth_limit=0", false, 0, 0},
      {"enable_bandwidth_limit=1,limit_after=300,x=1", false, 0, 0},
      {"enable_bandwidth_limit=1;limit_after=300", false, 0, 0},
      {"enable_bandwidth_limit=,limit_after=3", false, 0, 0},
      {"enable_bandwidth_limit=x1,limit_after=3", false, 0, 0},
      {"enable_bandwidth_limit=1,limit_after=3x", false, 0, 0},
      // The unset marker itself cannot be a value.
      {"enable_bandwidth_limit=1,limit_after=4294967295", false, 0, 0},
      {"enable_bandwidth_limit=1,other=limit_after=2", false, 0, 0},
  };
  for (const case_t& c : cases) {
    std::uint32_t enable = 77;
    std::uint32_t limit = 77;
    EXPECT_EQ(parse_bandwidth_limit(c.text, enable, limit), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(enable, c.enable) << c.text;
      EXPECT_EQ(limit, c.limit) << c.text;
    }
  }
}

TEST(parse_bandwidth_limit, outputs_stay_until_the_text_passes_the_first_checks) {
  for (const char* text : {"limit_after=1,limit_after=2", "enable_bandwidth_limit=1", "",
                           "enable_bandwidth_limit=1,limit_after=2,x"}) {
    std::uint32_t enable = 77;
    std::uint32_t limit = 78;
    EXPECT_FALSE(parse_bandwidth_limit(text, enable, limit)) << text;
    EXPECT_EQ(enable, 77u) << text;
    EXPECT_EQ(limit, 78u) << text;
  }
}

}  // namespace
}  // namespace app

#include "app/colours/client_id_colour.h"

#include <gtest/gtest.h>

namespace app {
namespace {

struct colour_case_t {
  uint32_t id;
  bool bright;
  bool dimmed;
  uint8_t r, g, b;
};

TEST(client_id_colour, known_values) {
  const colour_case_t cases[] = {
      {0, true, false, 144, 144, 144},
      {99998, false, false, 144, 144, 144},
      {99998, true, true, 144, 144, 144},
      // Products just below 94 and 62 are cut, not rounded.
      {999999999, true, false, 93, 61, 235},
      {999999999, false, false, 56, 37, 141},
      {500000000, true, false, 93, 155, 93},
      {500000000, false, false, 56, 93, 56},
      {4294967295u, true, false, 93, 155, 209},
      {4294967295u, false, false, 56, 93, 125},
      {99999, true, false, 93, 62, 235},
      {99999, false, false, 56, 37, 141},
      {500000000, true, true, 65, 108, 65},
  };
  for (const colour_case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " bright " << c.bright << " dimmed " << c.dimmed);
    const base::color_t colour = client_id_colour(c.id, c.bright, c.dimmed);
    EXPECT_EQ(colour.r, c.r);
    EXPECT_EQ(colour.g, c.g);
    EXPECT_EQ(colour.b, c.b);
    EXPECT_EQ(colour.a, 255);
  }
}

}  // namespace
}  // namespace app

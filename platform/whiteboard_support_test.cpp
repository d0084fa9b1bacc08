#include "platform/whiteboard_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/environment_test_util.h"
#include "platform/paths.h"

namespace {

TEST(whiteboard_support, the_super_user_never_draws_and_every_other_user_does) {
  EXPECT_FALSE(platform::whiteboard_available_for(0));
  EXPECT_TRUE(platform::whiteboard_available_for(1000));
  EXPECT_EQ(platform::whiteboard_available(), ::getuid() != 0);
}

// The seam needs all three: a seam build, a test's root and the ask.
TEST(whiteboard_support, a_test_root_lets_its_super_user_draw_only_when_asked) {
  if (::getuid() != 0 || !platform::root_seam_enabled()) GTEST_SKIP() << "needs root and the seam";
  platform::test::scoped_env_t root("KORVANE_ROOT", std::nullopt);
  platform::test::scoped_env_t ask("KORVANE_WHITEBOARD_AS_ROOT", "1");
  EXPECT_FALSE(platform::whiteboard_available());
  root.set("/nonexistent-test-root");
  EXPECT_TRUE(platform::whiteboard_available());
  ask.set("yes");
  EXPECT_FALSE(platform::whiteboard_available());
}

}  // namespace

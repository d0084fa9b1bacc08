#include "platform/whiteboard_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(whiteboard_support, the_super_user_never_draws_and_every_other_user_does) {
  EXPECT_FALSE(platform::whiteboard_available_for(0));
  EXPECT_TRUE(platform::whiteboard_available_for(1000));
  EXPECT_EQ(platform::whiteboard_available(), ::getuid() != 0);
}

}  // namespace

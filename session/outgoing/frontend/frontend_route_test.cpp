// Which quits of the frontend leave the service running.

#include "session/outgoing/frontend/frontend_route.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(frontend_route, a_relaunch_and_a_logout_under_the_system_service_keep_the_service) {
  const struct {
    bool relaunch, logout, global, keeps;
  } cases[] = {
      {false, false, false, false}, {false, false, true, false}, {true, false, false, true},
      {true, false, true, true},    {false, true, false, false}, {false, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quit_keeps_service(c.relaunch, c.logout, c.global), c.keeps)
        << c.relaunch << c.logout << c.global;
  }
}

}  // namespace
}  // namespace app

#include "session/incoming/backend/local_block_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(local_block_rule, only_the_console_users_backend_of_a_service_that_may_hold_devices) {
  constexpr std::uint32_t user = 1000;
  constexpr std::uint32_t other = 1001;
  const struct {
    app::local_block_facts_t facts;
    bool blocks;
  } cases[] = {
      // The system-wide root service and the console user's backend.
      {{user, 0, user, true}, true},
      // Root's backend (a login screen's, anyone's): the service refuses it.
      {{0, 0, user, true}, false},
      {{0, 0, 0, true}, false},
      // Nobody at the console.
      {{user, 0, 0, true}, false},
      // Another user's backend.
      {{other, 0, user, true}, false},
      // A system-wide service not running as root cannot hold the devices.
      {{user, user, user, true}, false},
      // The console user's own per-user service.
      {{user, user, user, false}, true},
      // A per-user service of someone else than the console user.
      {{other, other, user, false}, false},
      // A root per-user service still takes only the console user's backend
      // that is its own.
      {{user, 0, user, false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::service_blocks_for(c.facts), c.blocks)
        << c.facts.backend_uid << " " << c.facts.service_uid << " " << c.facts.console_uid << " "
        << c.facts.system_wide;
  }
}

}  // namespace

#include "netservices/tunnel/tunnel_policy.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"

namespace app {
namespace {

TEST(tunnel_policy, loopback_always_listed_hosts_as_written_and_a_star_for_any) {
  struct case_t {
    const char* setting;
    const char* host;
    bool allowed;
  };
  const case_t cases[] = {
      {"", "", true},
      {"", "localhost", true},
      {"", "127.0.0.1", true},
      {"", "127.8.9.10", true},
      {"", "::1", true},
      {"", "::2", false},
      {"", "0.0.0.0", false},
      {"", "10.0.0.1", false},
      {"", "LOCALHOST", false},
      {"", "intranet", false},
      {"intranet, 10.0.0.1,", "intranet", true},
      {"intranet, 10.0.0.1,", "10.0.0.1", true},
      {"intranet, 10.0.0.1,", "Intranet", false},
      {"intranet, 10.0.0.1,", "10.0.0.2", false},
      {"intranet, 10.0.0.1,", "127.0.0.1", true},
      {"*", "anything.example", true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.setting << "\" " << c.host);
    EXPECT_EQ(tunnel_policy_of(c.setting)(c.host), c.allowed);
  }
}

TEST(tunnel_policy, read_from_the_machines_settings_loopback_without_them) {
  EXPECT_FALSE(tunnel_policy_from_settings(nullptr)("10.0.0.1"));
  EXPECT_TRUE(tunnel_policy_from_settings(nullptr)("127.0.0.1"));
  config::config_provider_t provider;
  provider.add_layer(config::config_location_system,
                     std::make_unique<config_test::memory_layer_t>());
  EXPECT_FALSE(tunnel_policy_from_settings(&provider)("10.0.0.1"));
  provider.set(config::config_location_system, tunnel_destinations_key, "10.0.0.1");
  EXPECT_TRUE(tunnel_policy_from_settings(&provider)("10.0.0.1"));
}

}  // namespace
}  // namespace app

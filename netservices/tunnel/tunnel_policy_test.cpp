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

TEST(tunnel_policy, a_host_holding_a_nul_is_refused_whatever_the_list_names) {
  const auto text = [](const char* bytes, std::size_t size) {
    return base::string_t(base::string_t::native, bytes, static_cast<std::int64_t>(size));
  };
  const base::string_t after_name = text("db.internal\0evil", 16);
  const base::string_t led_by_nul = text("\0evil", 5);
  const base::string_t led_by_nul_too = text("\0other", 6);
  const base::string_t loopback_then_more = text("127.0.0.1\0x", 11);
  ASSERT_EQ(after_name.length(), 16u);
  ASSERT_EQ(led_by_nul.length(), 5u);
  EXPECT_TRUE(tunnel_policy_of("db.internal")("db.internal"));
  EXPECT_FALSE(tunnel_policy_of("db.internal")(after_name));
  EXPECT_FALSE(tunnel_policy_of(text("a,\0evil", 7))(led_by_nul_too));
  EXPECT_FALSE(tunnel_policy_of(text("a,\0evil", 7))(led_by_nul));
  EXPECT_FALSE(tunnel_policy_of("*")(led_by_nul));
  EXPECT_FALSE(tunnel_policy_of("")(loopback_then_more));
  EXPECT_FALSE(is_loopback_destination(loopback_then_more));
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

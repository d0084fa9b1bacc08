#include "session/outgoing/tunnel_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"

namespace app {
namespace {

constexpr const char* fwd_key = "tq.session.tcp_tunneling.fwd.local.77";
constexpr const char* bwd_key = "tq.session.tcp_tunneling.bwd.local.77";

struct settings_t {
  settings_t() {
    provider.add_layer(config::config_location_user,
                       std::make_unique<config_test::memory_layer_t>());
    put("tq.features.tcp_tun", "true");
    put("tq.features.tcp_tun_script", "true");
    put("tq.session.tcp_tunneling.script.77.enabled", "true");
    put("tq.session.tcp_tunneling.script.77.script", "c3RhcnQ=");  // "start"
  }
  void put(const char* key, const char* value) {
    provider.set(config::config_location_user, key, value);
  }
  std::string value(const char* key) {
    base::string_t text;
    if (!provider.get_at(config::config_location_user, key, text)) return "(none)";
    return text.c_str();
  }
  config::config_provider_t provider;
  base::logger_t logger{"tunnel_setup_test"};
};

std::vector<std::uint16_t> ports_of(const tunnel_port_map_t& table) {
  std::vector<std::uint16_t> ports;
  for (const auto& entry : table) ports.push_back(entry.local_port);
  return ports;
}

TEST(tunnel_setup, the_session_hands_on_valid_rules_and_the_script_only_with_tunnels_on) {
  struct case_t {
    const char* name;
    const char* fwd;
    const char* feature;
    const char* script_feature;
    bool sent;
    bool script;
  };
  const case_t cases[] = {
      {"valid", "8080@localhost:80,", "true", "true", true, true},
      {"no rules still asks", "", "true", "true", true, true},
      {"tunnels off", "8080@localhost:80,", "false", "true", false, false},
      {"scripts off", "8080@localhost:80,", "true", "false", true, false},
      {"errors wait for the editor", "8080@localhost:80,8080@other:81,", "true", "true", false,
       false},
      {"incomplete", "0@localhost:80,", "true", "true", false, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    settings_t settings;
    settings.put(fwd_key, c.fwd);
    settings.put(bwd_key, "2222@localhost:22,");
    settings.put("tq.features.tcp_tun", c.feature);
    settings.put("tq.features.tcp_tun_script", c.script_feature);
    const std::optional<tunnel_setup_t> setup =
        load_tunnel_setup(settings.provider, 77, "", settings.logger);
    ASSERT_EQ(setup.has_value(), c.sent);
    if (!setup) continue;
    EXPECT_EQ(ports_of(setup->packet.map.forward), std::string(c.fwd).empty()
                                                       ? std::vector<std::uint16_t>{}
                                                       : std::vector<std::uint16_t>{8080});
    EXPECT_EQ(ports_of(setup->packet.map.backward), std::vector<std::uint16_t>{2222});
    EXPECT_EQ(setup->packet.script.enabled, c.script);
    EXPECT_EQ(setup->packet.script.script, base::string_t("start"));
  }
}

TEST(tunnel_setup, replaced_rules_are_saved_only_without_errors) {
  struct case_t {
    bool forward;
    const char* rules;
    const char* error;
    const char* saved_fwd;
    const char* saved_bwd;
  };
  const case_t cases[] = {
      {true, "9000@localhost:90,9001@127.0.0.1:91", "", "9000@localhost:90,9001@127.0.0.1:91,",
       "2222@localhost:22,"},
      {false, "", "", "8080@localhost:80,", ""},
      {true, "9000@a:1,9000@b:1", "tq.tcp_tunnel.duplicates", "8080@localhost:80,",
       "2222@localhost:22,"},
      {true, "9000@a", "", "9000@a:0,", "2222@localhost:22,"},
      {true, "9000", "tq.tcp_tunnel.empty_ports", "8080@localhost:80,", "2222@localhost:22,"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.rules);
    settings_t settings;
    settings.put(fwd_key, "8080@localhost:80,");
    settings.put(bwd_key, "2222@localhost:22,");
    std::string error;
    const std::optional<tunnel_setup_t> setup =
        replace_tunnel_rules(settings.provider, 77, "", c.forward, c.rules, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(setup.has_value(), error.empty());
    EXPECT_EQ(settings.value(fwd_key), c.saved_fwd);
    EXPECT_EQ(settings.value(bwd_key), c.saved_bwd);
  }
}

// The usage text counts each set's rules, and names only a set that has
// some; two empty sets are no use of tunnels.
TEST(tunnel_setup, the_usage_text_counts_the_rules_of_each_set_that_has_some) {
  struct case_t {
    const char* fwd;
    const char* bwd;
    const char* usage;
  };
  const case_t cases[] = {
      {"8080@localhost:80,9090@localhost:90,", "2222@localhost:22,", "fwd_count=2;bwd_count=1"},
      {"8080@localhost:80,", "", "fwd_count=1"},
      {"", "2222@localhost:22,", "bwd_count=1"},
      {"", "", ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.fwd) + " | " + c.bwd);
    settings_t settings;
    settings.put(fwd_key, c.fwd);
    settings.put(bwd_key, c.bwd);
    const std::optional<tunnel_setup_t> loaded =
        load_tunnel_setup(settings.provider, 77, "", settings.logger);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->usage, c.usage);
    // A replaced set is counted as it now stands.
    std::string error;
    const std::optional<tunnel_setup_t> replaced =
        replace_tunnel_rules(settings.provider, 77, "", true, c.fwd, error);
    ASSERT_TRUE(replaced.has_value()) << error;
    EXPECT_EQ(replaced->usage, c.usage);
  }
}

}  // namespace
}  // namespace app

#include "netservices/discovery/discovery_service.h"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "fiber/test_helpers.h"

namespace app {
namespace {

using config::config_location_defaults;
using config::config_location_system;

// The settings the service reads, at the built-in defaults, with a client
// id and a network id set.
struct settings_t {
  settings_t() {
    provider.add_layer(config_location_defaults, std::make_unique<config_test::memory_layer_t>());
    provider.add_layer(config_location_system, std::make_unique<config_test::memory_layer_t>());
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"tq.discovery.enabled", "true"},
             {"tq.discovery.hidden", "false"},
             {"tq.discovery.default_behavior", "1"},
             {"tq.tqnet.id", "0"},
             {"tq.tqnet.alias", ""},
             {"tq.tqnet.network_id", ""},
             {"tq.discovery.multicast_ip", "239.255.102.18"},
             {"tq.discovery.multicast_port", "50001"},
             {"tq.discovery.repeat_interval", "1000"},
             {"tq.discovery.repeat_limit", "10"},
             {"tq.discovery.buffer_interval", "5000"},
             {"tq.discovery.port_range", "3"},
             {"tq.discovery.verbose", "0"}}) {
      provider.set(config_location_defaults, key, value);
    }
    set("tq.tqnet.id", "4711");
    set("tq.tqnet.network_id", "net-1");
  }
  void set(const char* key, const char* value) { provider.set(config_location_system, key, value); }
  config::config_provider_t provider;
};

// `body` on a fiber, on a thread in a network namespace of its own with
// only a loopback that is down: no announcement leaves it, and no socket
// opens (the engine stays starting).
void in_own_network(const std::function<void()>& body) {
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "no network namespace of its own";
      return;
    }
    fiber::test::run_on_fiber([&](fiber::scheduler_t&) { body(); });
  }).join();
}

class discovery_service_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
  }
  settings_t settings;
};

TEST_F(discovery_service_test, it_starts_only_with_every_condition_in_place) {
  struct row_t {
    const char* what;
    const char* client_id;
    const char* network_id;
    const char* enabled;
    bool connected;
    const char* key;
    bool starts;
  } rows[] = {
      {"everything", "4711", "net-1", "true", true, "key", true},
      {"no client id", "0", "net-1", "true", true, "key", false},
      {"no network id", "4711", "", "true", true, "key", false},
      {"disabled", "4711", "net-1", "false", true, "key", false},
      {"not connected", "4711", "net-1", "true", false, "key", false},
      {"no key text", "4711", "net-1", "true", true, "", false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    settings_t s;
    s.set("tq.tqnet.id", row.client_id);
    s.set("tq.tqnet.network_id", row.network_id);
    s.set("tq.discovery.enabled", row.enabled);
    in_own_network([&] {
      discovery_service_t service(fiber::fiber_ref_t(), &s.provider);
      EXPECT_EQ(service.state(), discovery_engine_t::stopped) << "no key text yet";
      service.set_connected(row.connected);
      service.take_key_text(row.key);
      EXPECT_EQ(service.state() != discovery_engine_t::stopped, row.starts);
    });
  }
}

TEST_F(discovery_service_test, the_last_missing_condition_starts_it_and_switches_stop_it) {
  in_own_network([&] {
    discovery_service_t service(fiber::fiber_ref_t(), &settings.provider);
    EXPECT_TRUE(service.enabled());
    // The key text is what comes last, from the relay.
    service.take_key_text("key");
    EXPECT_EQ(service.state(), discovery_engine_t::starting);
    // A frontend's disable stops it and leaves the setting on.
    service.disable();
    EXPECT_EQ(service.state(), discovery_engine_t::stopped);
    base::string_t text;
    ASSERT_TRUE(settings.provider.get("tq.discovery.enabled", text));
    EXPECT_STREQ(text.c_str(), "true");
    // A change of the default behaviour re-reads the setting: on again.
    settings.set("tq.discovery.default_behavior", "2");
    EXPECT_EQ(service.state(), discovery_engine_t::starting);
    // The setting switched off stops it; on again starts it.
    settings.set("tq.discovery.enabled", "false");
    EXPECT_EQ(service.state(), discovery_engine_t::stopped);
    settings.set("tq.discovery.enabled", "true");
    EXPECT_EQ(service.state(), discovery_engine_t::starting);
    // The same connectivity changes nothing; its loss stops it, its return
    // starts it.
    service.set_connected(true);
    EXPECT_EQ(service.state(), discovery_engine_t::starting);
    service.set_connected(false);
    EXPECT_EQ(service.state(), discovery_engine_t::stopped);
    service.set_connected(true);
    EXPECT_EQ(service.state(), discovery_engine_t::starting);
    // An id or network id that goes away later does not stop it.
    settings.set("tq.tqnet.network_id", "");
    EXPECT_EQ(service.state(), discovery_engine_t::starting);
  });
}

TEST_F(discovery_service_test, settings_shape_the_engine_and_bad_values_are_ignored) {
  struct row_t {
    const char* key;
    const char* value;
    std::uint16_t group_port;
    std::uint16_t range;
    std::uint32_t buffer_ms;
  } rows[] = {
      // A value refused leaves the engine's own (range 2, reports every 15 s).
      {"tq.discovery.multicast_port", "50011", 50011, 3, 5000},
      {"tq.discovery.multicast_port", "70000", 50001, 3, 5000},
      {"tq.discovery.port_range", "65536", 50001, 2, 5000},
      {"tq.discovery.port_range", "2", 50001, 2, 5000},
      {"tq.discovery.port_range", "#5", 50001, 5, 5000},
      {"tq.discovery.port_range", "0", 50001, 2, 5000},
      {"tq.discovery.buffer_interval", "0", 50001, 3, 0},
      {"tq.discovery.buffer_interval", "soon", 50001, 3, 15000},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value);
    settings_t s;
    s.set(row.key, row.value);
    in_own_network([&] {
      discovery_service_t service(fiber::fiber_ref_t(), &s.provider);
      EXPECT_EQ(service.group().first_port(), row.group_port);
      EXPECT_STREQ(service.group().host_text().c_str(), "239.255.102.18");
      EXPECT_EQ(service.port_range(), row.range);
      EXPECT_EQ(service.buffer_interval(), row.buffer_ms);
    });
  }
}

TEST_F(discovery_service_test, the_own_host_follows_identity_and_settings) {
  settings.set("tq.tqnet.alias", "front-desk");
  settings.set("tq.discovery.hidden", "true");
  in_own_network([&] {
    discovery_service_t service(fiber::fiber_ref_t(), &settings.provider);
    EXPECT_TRUE(service.own().is_hidden());
    EXPECT_STREQ(service.own().network_id.c_str(), "net-1");
    user_identity_t identity;
    identity.display_name = "Ada";
    identity.picture = base::auto_blob_t("png", 3);
    service.set_identity(identity);
    const discovery_host_t& host = service.own().host;
    EXPECT_EQ(host.client_id(), 4711u);
    EXPECT_STREQ(host.roster_item.alias.c_str(), "front-desk");
    EXPECT_STREQ(host.roster_item.name.c_str(), "Ada");
    EXPECT_EQ(host.picture.size(), 3u);
    EXPECT_EQ(host.os_type, 4);
    EXPECT_EQ(host.comp_name.find("."), base::string_t::npos);
    // A picture too large for the announcement's bound is left out.
    identity.picture = base::auto_blob_t(discovery_service_t::max_picture_size + 1);
    service.set_identity(identity);
    EXPECT_EQ(service.own().host.picture.size(), 0u);
    settings.set("tq.tqnet.alias", "back-office");
    EXPECT_STREQ(service.own().host.roster_item.alias.c_str(), "back-office");
    settings.set("tq.discovery.hidden", "false");
    EXPECT_FALSE(service.own().is_hidden());
  });
}

}  // namespace
}  // namespace app

#include "rpc/net/service/host_identity.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "relay/link/relay_events.h"
#include "relay/link/relay_test_util.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "rpc/net/service/host_identity_test_util.h"

namespace quiver_impl {
namespace {

using test::recording_listener_t;

fiber::msg_ref_t state_msg(std::uint32_t status) {
  tqnet::connect_state_t state;
  state.state = status;
  return fiber::msg_ref_t(new tqnet::connect_state_changed_msg_t(nullptr, state));
}

std::unique_ptr<config::config_layer_t> text(const char* content) {
  return std::make_unique<config::config_text_layer_t>(
      content, static_cast<std::uint32_t>(std::strlen(content)));
}

TEST(host_identity, one_report_per_change_and_client_id_setting) {
  config::config_provider_t config;
  config.add_layer(1, text("tq.tqnet.id=0\n"));
  recording_listener_t listener;
  tqnet_host_identity_t provider(0, &listener, nullptr, &config, nullptr);
  EXPECT_FALSE(provider.is_registered());
  EXPECT_EQ(provider.own_client_id(), 0u);
  EXPECT_EQ(provider.connection_source(), nullptr);

  EXPECT_TRUE(provider.filter_message(state_msg(4)));
  EXPECT_TRUE(provider.filter_message(state_msg(4)));  // no change: not told again
  EXPECT_TRUE(provider.is_registered());
  EXPECT_TRUE(provider.filter_message(state_msg(2)));
  EXPECT_TRUE(provider.filter_message(state_msg(3)));
  EXPECT_TRUE(provider.filter_message(state_msg(4)));
  EXPECT_EQ(listener.changes, (std::vector<bool>{true, false, true}));
  provider.poke();  // registered, and without a relay connection: nothing

  // Other messages pass through untouched, accept notices too when the
  // provider has no accept socket.
  EXPECT_FALSE(provider.filter_message(fiber::msg_ref_t(new tqnet::relay_event_msg_t())));
  EXPECT_FALSE(
      provider.filter_message(fiber::msg_ref_t(new tqnet::nyx_socket_t::accept_msg_t(nullptr))));
  EXPECT_EQ(listener.incoming, 0);

  // The highest location that holds the key wins.
  config.add_layer(6, text("tq.tqnet.id=4242\n"));
  EXPECT_EQ(provider.own_client_id(), 4242u);
}

// One client of the test relay: its settings, connection manager and the
// accept socket a service core would hand over.
struct client_t {
  std::unique_ptr<config::config_provider_t> store;
  std::unique_ptr<tqnet::connection_mgr_t> manager;
  std::unique_ptr<tqnet::manager_conn_source_t> source;

  explicit client_t(const std::string& settings)
      : store(tqnet::test::settings_store("tq.tqnet.id=0\n" + settings)) {
    manager = std::make_unique<tqnet::connection_mgr_t>(store.get(), false, "", "test", "korvane",
                                                        fiber::fiber_ref_t());
    manager->set_short_timeouts(true);
    source = std::make_unique<tqnet::manager_conn_source_t>(manager.get());
  }
  bool registered() {
    base::string_t value;
    store->get_or_clear("tq.tqnet.relay.state", value);
    return value == "2";
  }
};

TEST(host_identity, relay_registration_lost_and_regained_and_an_incoming_connection) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string settings = test::relay_settings(relay);
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    client_t host(settings);
    tqnet::nyx_socket_ref_t listening(
        new tqnet::nyx_socket_t(host.source.get(), tqnet::framing_none));
    listening->spawn_worker();
    recording_listener_t listener;
    tqnet_host_identity_t provider(0x80, &listener, host.manager.get(), host.store.get(),
                                   listening.get());
    EXPECT_EQ(provider.connection_manager(), host.manager.get());
    ASSERT_NE(provider.connection_source(), nullptr);

    ASSERT_TRUE(test::pump(provider, [&] { return !listener.changes.empty(); }));
    EXPECT_EQ(listener.changes, std::vector<bool>{true});
    EXPECT_TRUE(provider.is_registered());
    const std::uint32_t id = provider.own_client_id();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(relay.clients().size(), 1u);
    EXPECT_EQ(relay.clients()[0].id, id);

    // The relay drops the registration link; the client comes back at once.
    ASSERT_TRUE(relay.close_link(test::registration_link(relay, id)));
    ASSERT_TRUE(test::pump(provider, [&] { return listener.changes.size() >= 3; }));
    test::pump_for(provider, 300);
    EXPECT_EQ(listener.changes, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(provider.own_client_id(), id);  // the relay knows it by its certificate

    // A peer dials: the accept socket's notice reaches the listener, and the
    // connection is accepted over the provider's connection source.
    client_t peer(settings);
    ASSERT_TRUE(test::pump(provider, [&] { return peer.registered(); }));
    test::dial_and_accept(provider, listener, peer.source.get(), id);
    EXPECT_EQ(listener.changes.size(), 3u);
    listening->join_worker();
  });
}

}  // namespace
}  // namespace quiver_impl

// The manager as owner of the listening sockets: the port and the switch
// from the settings, accepted links listed as direct connections without
// users and dropped by the clean-up unless taken, managed links found by
// their certificate, and the punch listeners of its relay connections with
// the punched links they take.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "relay/link/relay_test_util.h"
#include "relay/peer/peer_test_util.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

using test::alice;
using test::loopback_v4;
using test::wait_until;

const char no_relay[] = "tq.tqnet.boot_addrs=\ntq.tqnet.conn_methods=direct:1\n";

std::string port_setting(std::uint16_t port) {
  return "tq.tqnet.listen_port=" + std::to_string(port) + "\n";
}

result_t dial(std::uint16_t port, std::uint16_t hello_flags, peer_link_t& link) {
  tcp_socket_ref_t socket(new tcp_socket_t);
  const result_t connected = socket->connect_address(
      loopback_v4, port, base::deadline_t::starting_now(test::peer_wait_ms));
  if (!result_is_success(connected)) return connected;
  return secure_peer_link(stream_ref_t(socket), true, *alice().context, hello_flags, "alice",
                          test::peer_wait_ms, link);
}

TEST(conn_manager_listen, accepted_links_are_listed_unused_and_dropped_unless_taken) {
  test::run_on_fiber([&](fiber::scheduler_t&) {
    const std::uint16_t port = test::unused_port();
    ASSERT_NE(port, 0);
    auto store = test::settings_store(no_relay + port_setting(port));
    connection_mgr_t manager(store.get(), false, "", "test", "korvane", fiber::fiber_ref_t());
    manager.set_cleanup_times_for_test(600, 0);
    manager_conn_source_t source(&manager);
    source.start_listening();
    ASSERT_TRUE(wait_until([&] { return manager.listening().is_active(false); }));
    EXPECT_EQ(source.listen_port(), port);

    peer_link_t link;
    ASSERT_EQ(dial(port, 0, link), test::success);
    EXPECT_EQ(std::string(link.fingerprint.to_hex().c_str()),
              std::string(manager.credentials().fingerprint.c_str()));
    ASSERT_TRUE(wait_until([&] { return manager.direct_conns().entries().size() == 1; }));
    const auto& entry = manager.direct_conns().entries().front();
    EXPECT_EQ(entry.uses, 0u);
    EXPECT_EQ(entry.key.to_ip_address(), loopback_v4);
    EXPECT_EQ(manager.cleanups_scheduled(), 1u);
    const packet_conn_ref_t accepted = entry.connection;
    ASSERT_TRUE(wait_until([&] { return accepted->state() == packet_conn_t::state_connected; }));
    auto* direct = static_cast<direct_client_conn_t*>(accepted.get());
    EXPECT_TRUE(direct->peer_fingerprint() == alice().fingerprint);

    // A virtual connection takes it before the clean-up: it stays; given
    // back, the next clean-up drops it.
    const client_conn_ref_t taken = source.acquire_client_conn(direct);
    ASSERT_EQ(taken.get(), direct);
    ASSERT_TRUE(wait_until([&] { return manager.cleanups_run() >= 1; }, 3000));
    EXPECT_EQ(manager.direct_conns().entries().size(), 1u);
    source.release_conn(direct);
    ASSERT_TRUE(wait_until([&] { return manager.direct_conns().entries().empty(); }, 3000));

    // A second link, never taken, goes with the clean-up as well.
    peer_link_t second;
    ASSERT_EQ(dial(port, 0, second), test::success);
    ASSERT_TRUE(wait_until([&] { return manager.direct_conns().entries().size() == 1; }));
    ASSERT_TRUE(wait_until([&] { return manager.direct_conns().entries().empty(); }, 3000));

    // Managed links are found by the certificate they wait for.
    const managed_client_conn_ref_t managed = manager.get_managed_conn(alice().fingerprint, 77, 1);
    EXPECT_EQ(manager.find_managed(alice().fingerprint).get(), managed.get());
    EXPECT_FALSE(manager.find_managed(test::bob().fingerprint));
    manager.release_conn(packet_conn_ref_t(managed));

    // Expectations go to the listening sockets; an invalid address is not kept.
    source.expect_punched_peer(net_address_t(loopback_v4, 4000), 0);
    source.expect_punched_peer(net_address_t(loopback_v4, 4000), 1);
    source.expect_punched_peer(net_address_t(), 1);
    EXPECT_EQ(manager.listening().expectation_count(), 1u);
  });
}

TEST(conn_manager_listen, the_port_setting_moves_the_sockets_and_the_switch_keeps_them_shut) {
  test::run_on_fiber([&](fiber::scheduler_t&) {
    const std::uint16_t first = test::unused_port();
    ASSERT_NE(first, 0);
    auto store = test::settings_store(no_relay + port_setting(first));
    connection_mgr_t manager(store.get(), false, "", "test", "korvane", fiber::fiber_ref_t());
    EXPECT_TRUE(manager.is_listening_enabled());
    manager.start_listening();
    ASSERT_TRUE(wait_until([&] { return manager.listen_port() == first; }));
    std::uint16_t second = test::unused_port();
    for (int i = 0; i < 10 && second == first; ++i) second = test::unused_port();
    ASSERT_NE(second, first);
    ASSERT_TRUE(store->set(6, "tq.tqnet.listen_port", std::to_string(second).c_str()));
    ASSERT_TRUE(wait_until([&] { return manager.listen_port() == second; }));
    EXPECT_EQ(manager.configured_listen_port(), second);
    peer_link_t link;
    EXPECT_NE(dial(first, 0, link), test::success);
    EXPECT_EQ(dial(second, 0, link), test::success);
  });

  // Listening off: no socket, the default port; an out-of-range port setting
  // means the default one.
  auto off = test::settings_store(std::string(no_relay) +
                                  "tq.tqnet.listen_socket=0\ntq.tqnet.listen_port=70000\n");
  test::run_on_fiber([&](fiber::scheduler_t&) {
    connection_mgr_t manager(off.get(), false, "", "test", "korvane", fiber::fiber_ref_t());
    EXPECT_FALSE(manager.is_listening_enabled());
    EXPECT_EQ(manager.configured_listen_port(), 0);
    manager.start_listening();
    fiber::sleep(50);
    EXPECT_FALSE(manager.listening().is_active(false));
    EXPECT_FALSE(manager.listening().is_active(true));
    EXPECT_EQ(manager.listen_port(), listen_sockets_t::default_port);
  });
}

std::string settings_text(const ::testing::test_relay_t& relay, const std::string& instance) {
  return relay.client_settings_text(instance);
}

TEST(conn_manager_listen, relay_connections_open_punch_listeners_only_with_listening_on) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}, {"r2", "127.0.0.2", 0}});
  ASSERT_TRUE(relay.running());
  relay_group_t r2;
  ASSERT_TRUE(r2.parse(base::string_t(
      ("r2#" + relay.address("r2") + ":" + std::to_string(relay.port("r2"))).c_str())));
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "listening on" : "listening off");
    test::run_on_fiber([&](fiber::scheduler_t&) {
      auto store = test::settings_store(settings_text(relay, "r1") +
                                        (enabled ? "" : "tq.tqnet.listen_socket=0\n") +
                                        port_setting(test::unused_port()));
      connection_mgr_t manager(store.get(), false, "", "test", "korvane", fiber::fiber_ref_t());
      const main_relay_conn_ref_t main = manager.get_relay_conn();
      ASSERT_TRUE(
          wait_until([&] { return main->state() == packet_conn_t::state_connected; }, 8000));
      const std::uint16_t punch_port = main->request_punch_port();
      EXPECT_EQ(punch_port != 0, enabled);
      EXPECT_EQ(main->has_punch_listener(false), enabled);
      if (enabled) {
        EXPECT_EQ(punch_port, main->local_address().first_port());
        // A punched link from an expected peer that plays TLS client: a
        // listed direct connection.
        const std::uint16_t from = test::unused_port();
        manager.expect_punched_peer(net_address_t(loopback_v4, from), 1);
        tcp_socket_ref_t socket(new tcp_socket_t);
        socket->set_reuse_address(true);
        socket->set_local_port(from);
        ASSERT_EQ(socket->connect_address(loopback_v4, punch_port,
                                          base::deadline_t::starting_now(test::peer_wait_ms)),
                  test::success);
        peer_link_t link;
        ASSERT_EQ(secure_peer_link(stream_ref_t(socket), true, *alice().context, 0, "alice",
                                   test::peer_wait_ms, link),
                  test::success);
        ASSERT_TRUE(wait_until([&] { return manager.direct_conns().entries().size() == 1; }));
        EXPECT_EQ(manager.direct_conns().entries().front().key, net_address_t(loopback_v4, from));
      }

      // A relay-server connection opens them at once when it links.
      const vconn_conn_ref_t other = manager.get_relay_server_conn(r2);
      ASSERT_TRUE(other);
      ASSERT_TRUE(
          wait_until([&] { return other->state() == packet_conn_t::state_connected; }, 8000));
      EXPECT_EQ(other->has_punch_listener(false), enabled);
      manager.release_conn(packet_conn_ref_t(other));
    });
  }
}

}  // namespace
}  // namespace tqnet

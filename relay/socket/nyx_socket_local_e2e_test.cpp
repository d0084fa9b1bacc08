// A peer the relay reports on this machine: the caller goes direct to the
// local listening port and keeps the relay's peer record, its client id
// above all, when the link proves the certificate the relay named; a link
// with another certificate fails the open.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "relay/socket/nyx_socket_clients_test_util.h"

namespace tqnet {
namespace {

using client_t = test::socket_client_t;
using test::poll_until;
using test::wait_event;

// The caller's source, with the callee's port as this machine's listening
// port (one client per machine listens there).
struct local_source_t : manager_conn_source_t {
  local_source_t(connection_mgr_t* manager, std::uint16_t port)
      : manager_conn_source_t(manager), port(port) {}
  std::uint16_t listen_port() override { return port; }
  std::uint16_t port;
};

TEST(nyx_socket_local_e2e, the_relays_peer_record_stays_when_the_route_is_local) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = test::settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t a(text), b(text), c(text);
    ASSERT_TRUE(poll_until([&] { return a.registered() && b.registered() && c.registered(); }));
    b.manager->start_listening();
    ASSERT_TRUE(poll_until([&] { return b.manager->listening().is_active(false); }));
    local_source_t source(a.manager.get(), b.manager->listen_port());
    nyx_socket_ref_t listening = b.listening_socket();
    struct case_t {
      const char* name;
      std::uint32_t target;  // whose record the relay gives
      bool kept;
    };
    // For C the relay names C's certificate while B answers on the port.
    for (const case_t& k : {case_t{"b on this machine", b.id(), true},
                            case_t{"another certificate on the port", c.id(), false}}) {
      SCOPED_TRACE(k.name);
      relay.override_peer(k.target, ::testing::peer_override_t{true, 0x03, ""});
      nyx_socket_ref_t caller(new nyx_socket_t(&source, framing_varint));
      caller->set_receiving(true);
      caller->connect(net_address_t(k.target), 0);
      ASSERT_TRUE(wait_event(listening.get(), "accept_msg_t"));
      nyx_socket_ref_t callee = b.socket();
      ASSERT_TRUE(callee->start_accept(*listening));
      if (!k.kept) {
        // Another process answered: the dial fails and the callee is closed.
        EXPECT_TRUE(wait_event(caller.get(), "error_msg_t"));
        EXPECT_EQ(caller->peer_info().client_id, 0u);
        caller->join_worker();
        EXPECT_TRUE(wait_event(callee.get(), "close_msg_t"));
        callee->join_worker();
        continue;
      }
      ASSERT_TRUE(wait_event(caller.get(), "connect_msg_t"));
      EXPECT_EQ(caller->route_kind(), nyx_socket_t::route_direct);
      ASSERT_TRUE(poll_until([&] { return !caller->switching(); }));
      EXPECT_EQ(caller->peer_info().client_id, b.id());
      EXPECT_EQ(std::string(caller->peer_info().fingerprint.to_hex().c_str()),
                std::string(b.manager->credentials().fingerprint.c_str()));
      caller->join_worker();
      EXPECT_TRUE(wait_event(callee.get(), "close_msg_t"));
      callee->join_worker();
    }
    listening->join_worker();
  });
}

}  // namespace
}  // namespace tqnet

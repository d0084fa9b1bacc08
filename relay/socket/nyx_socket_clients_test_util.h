#pragma once
// Clients of the combined socket's end-to-end tests (included by tests
// only): a connection manager over a settings store made for one instance
// of the test relay, its socket source, and sockets made as an owner makes
// them.

#include <memory>
#include <string>

#include "relay/link/relay_test_util.h"
#include "relay/peer/peer_test_util.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "relay/socket/nyx_socket_test_util.h"
#include "testing/test_relay.h"

namespace tqnet::test {

inline std::string setting(config::config_provider_t& store, const char* key) {
  base::string_t value;
  store.get_or_clear(key, value);
  return value.empty() ? "" : value.c_str();
}

// Polls `done` between short sleeps; the mail meanwhile stays in order.
template <class F>
bool poll_until(F done, std::uint32_t limit_ms = 8000) {
  for (std::uint32_t waited = 0; waited < limit_ms; waited += 10) {
    if (done()) return true;
    settle(1);
    fiber::sleep(10);
  }
  return done();
}

// The settings a client needs for `instance`, as settings-file lines.
inline std::string settings_of(const ::testing::test_relay_t& relay,
                               const std::string& instance = "r1") {
  return relay.client_settings_text(instance);
}

struct socket_client_t {
  std::unique_ptr<config::config_provider_t> store;
  std::unique_ptr<connection_mgr_t> manager;
  std::unique_ptr<manager_conn_source_t> source;

  // On a fiber. The client listens on a port of its own, not the default
  // range every concurrent test shares.
  explicit socket_client_t(const std::string& settings)
      : store(settings_store(settings + "tq.tqnet.listen_port=" + std::to_string(unused_port()) +
                             "\n")) {
    manager = std::make_unique<connection_mgr_t>(store.get(), false, "", "test", "korvane",
                                                 fiber::fiber_ref_t());
    source = std::make_unique<manager_conn_source_t>(manager.get());
  }
  bool registered() { return setting(*store, "tq.tqnet.relay.state") == "2"; }
  std::uint32_t id() {
    return static_cast<std::uint32_t>(std::stoul(setting(*store, "tq.tqnet.id")));
  }
  // An accepting or connecting socket, receiving, 7-bit prefixes.
  nyx_socket_ref_t socket() {
    nyx_socket_ref_t made(new nyx_socket_t(source.get(), framing_varint));
    made->set_receiving(true);
    made->set_framing_mode(framing_varint);
    return made;
  }
  nyx_socket_ref_t listening_socket() {
    nyx_socket_ref_t made(new nyx_socket_t(source.get(), framing_none));
    made->spawn_worker();
    return made;
  }
};

// The socket carries its data on the direct link, the switch done.
inline bool switched(nyx_socket_t& socket) {
  return socket.route_kind() == nyx_socket_t::route_direct && !socket.switching();
}

// A socket of `from` connected to `address` and the socket of `to` that
// accepted it from `listening`, both connected; both empty when a step
// does not come within the wait.
struct connected_pair_t {
  nyx_socket_ref_t caller;
  nyx_socket_ref_t callee;
};
inline connected_pair_t connect_pair(socket_client_t& from, socket_client_t& to,
                                     nyx_socket_t& listening, const net_address_t& address,
                                     std::uint8_t flags) {
  connected_pair_t pair{from.socket(), to.socket()};
  pair.caller->connect(address, flags);
  if (!wait_event(&listening, "accept_msg_t") || !pair.callee->start_accept(listening) ||
      !wait_event(pair.caller.get(), "connect_msg_t") ||
      !poll_until([&] { return pair.callee->state() == nyx_socket_t::state_connected; }))
    return connected_pair_t{};
  return pair;
}

}  // namespace tqnet::test

#pragma once
// Helpers of the peer-connection tests (included by tests only): two
// clients' certificates and peer contexts, the connection manager as far
// as listening goes, a virtual-connection connection whose actor serves a
// link handed to it, and a loopback link to a relay end played by the test.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/wire/wire_test_util.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/net_test_util.h"
#include "net/packet_registration.h"
#include "net/tls_test_util.h"
#include "relay/peer/listen_sockets.h"
#include "relay/peer/peer_link.h"
#include "relay/vconn/vconn_conn.h"

namespace tqnet::test {

inline const base::ip_address_t loopback_v4(base::ipv4_address_t(127, 0, 0, 1));
constexpr std::uint32_t peer_wait_ms = 5000;

// One client: its certificate, peer context and fingerprint.
struct peer_side_t {
  explicit peer_side_t(const char* name) : identity(make_self_signed_identity(name)) {
    context = make_tls_context(identity);
    fingerprint = identity.cert->sha1_fingerprint();
  }
  test_identity_t identity;
  tls_context_ref_t context;
  base::auto_blob_t fingerprint;
};

inline peer_side_t& alice() {
  static peer_side_t side("alice");
  return side;
}
inline peer_side_t& bob() {
  static peer_side_t side("bob");
  return side;
}

// The connection manager of one client, as far as listening goes.
struct peer_owner_t : i_incoming_owner_t {
  explicit peer_owner_t(peer_side_t& who) : side(&who) {}
  peer_side_t* side;
  bool enabled = true;
  std::uint16_t port = 0;
  vconn_routing_t table;
  managed_client_conn_ref_t managed;
  struct direct_t {
    net_address_t address;
    direct_client_conn_ref_t connection;
  };
  std::vector<direct_t> directs;

  bool is_listening_enabled() override { return enabled; }
  std::uint16_t configured_listen_port() override { return port; }
  tls_context_ref_t peer_context() override { return side->context; }
  base::string_t client_source() override { return "test"; }
  vconn_routing_t* routing() override { return &table; }
  managed_client_conn_ref_t find_managed(const base::auto_blob_t& fingerprint) override {
    return managed && managed->expected_fingerprint() == fingerprint ? managed
                                                                     : managed_client_conn_ref_t();
  }
  void add_incoming_direct(const net_address_t& address,
                           const direct_client_conn_ref_t& connection) override {
    directs.push_back(direct_t{address, connection});
  }
};

inline bool wait_until(const std::function<bool()>& done, std::uint32_t ms = peer_wait_ms) {
  for (std::uint32_t waited = 0; waited < ms; waited += 5) {
    if (done()) return true;
    fiber::sleep(5);
  }
  return done();
}

// A connection whose actor serves one link handed to it.
class test_vconn_t : public vconn_conn_t {
 public:
  class link_msg_t : public fiber::message_t<link_msg_t> {
   public:
    static constexpr const char msg_name[] = "link_msg_t";
    explicit link_msg_t(packet_stream_ref_t s) : stream(std::move(s)) {}
    packet_stream_ref_t stream;
  };
  test_vconn_t(vconn_routing_t* routing, i_punch_listening_t* listening,
               const tls_context_ref_t& context)
      : vconn_conn_t(routing, listening, context) {}
  ~test_vconn_t() override { join(); }
  void start() override {
    if (!is_started()) adopt_fiber(fiber::spawn(fiber::current_scheduler(), [this] { run(); }));
  }
  void link_up(const packet_stream_ref_t& stream) {
    stream->detach();
    fiber::post(actor_fiber(), fiber::msg_ref_t(new link_msg_t(stream)));
  }

 private:
  void run() {
    packet_stream_ref_t stream;
    packet_channel_ref_t channel;
    connection_scope_t scope;
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (auto* up = fiber::msg_cast<link_msg_t>(msg)) {
        stream = up->stream;
        stream->attach();
        channel = new packet_channel_t(stream.get(), true);
        register_network_packet_types(*channel);
        scope.begin(this, channel, true);
        stream->start_reading(true);
      } else if (stream && event_from<stream_t::close_msg_t>(stream.get(), msg)) {
        scope.set_result(result_t::from_result_code(result_closed));
        break;
      } else {
        handle_message(msg);
      }
    }
    scope.set_result(result_t::from_result_code(result_quit));
    scope.end();
  }
};

// The relay's end, on the test fiber.
struct relay_end_t {
  packet_stream_ref_t stream;
  packet_channel_ref_t channel;

  bool next(std::uint16_t& tag, std::string& hex, packet_ref_t& packet) {
    base::auto_blob_t frame;
    if (!result_is_success(
            stream->read_packet(frame, base::deadline_t::starting_now(peer_wait_ms))))
      return false;
    base::auto_blob_t payload;
    channel->parse_frame(frame, tag, payload, packet);
    hex = frame.slice(2, frame.size() - 2).to_hex().c_str();
    return true;
  }
  // The next tag-0 frame's bytes after the tag.
  std::string next_hex() {
    std::uint16_t tag = 0xffff;
    std::string hex;
    packet_ref_t packet;
    if (!next(tag, hex, packet) || tag != 0) return "none";
    return hex;
  }
  void send_hex(const std::string& text) {
    const auto bytes = base::test::hex(text);
    channel->send_raw(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
};

// A loopback port no socket holds, drawn below the kernel's range of
// ephemeral ports: a port that binding port 0 picks is free only for the
// probe, and under a parallel run another test's outgoing connection takes it
// before the code under test listens there.
inline std::uint16_t unused_port() {
  std::random_device seed;
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(seed));
    tcp_socket_ref_t probe(new tcp_socket_t);
    if (result_is_success(probe->listen_address(loopback_v4, port))) return port;
  }
  return 0;
}

// A virtual-connection connection of `who` with a loopback link to a relay
// end played by the test; the link's socket has address reuse on, as the
// connection methods make relay links.
struct vconn_rig_t {
  vconn_rig_t(fiber::scheduler_t& scheduler, peer_side_t& who) : owner(who) {
    conn = new test_vconn_t(&owner.table, &listening, who.context);
    conn->start();
    tcp_socket_ref_t server(new tcp_socket_t);
    EXPECT_TRUE(result_is_success(server->listen_address(loopback_v4, 0)));
    base::ip_address_t ip;
    std::uint16_t port = 0;
    server->local_address(ip, port);
    peer_link_t near;
    fiber::fiber_ref_t dialer = fiber::spawn_child(&scheduler, [&] {
      tcp_socket_ref_t socket(new tcp_socket_t);
      socket->set_reuse_address(true);
      // A port of its own: an ephemeral one may be shared with another
      // connection's TIME_WAIT (without address reuse), and the punch
      // listeners could then not bind it.
      socket->set_local_port(unused_port());
      socket->connect_address(loopback_v4, port, base::deadline_t::starting_now(peer_wait_ms));
      secure_peer_link(stream_ref_t(socket), true, *who.context, 0, "", peer_wait_ms, near);
      if (near.stream) near.stream->detach();
    });
    receive_matching([&](const fiber::msg_ref_t& m) {
      return stream_event<tcp_socket_t::accept_msg_t>(server.get(), m) != nullptr;
    });
    tcp_socket_ref_t accepted(new tcp_socket_t);
    EXPECT_TRUE(result_is_success(accepted->accept(*server)));
    accepted->remote_address(ip, link_port);
    static peer_side_t relay_side("relay");
    peer_link_t far;
    EXPECT_TRUE(result_is_success(secure_peer_link(stream_ref_t(accepted), false,
                                                   *relay_side.context, 0, "", peer_wait_ms, far)));
    for (int i = 0; i < 400 && !near.stream; ++i) fiber::sleep(5);
    dialer->join();
    near_stream_ = near.stream;
    relay.stream = far.stream;
    relay.channel = new packet_channel_t(relay.stream.get(), false);
    register_network_packet_types(*relay.channel);
  }
  // Up with the public address the relay reported.
  void link_up(const net_address_t& public_address) {
    conn->set_relay_address(public_address);
    conn->link_up(near_stream_);
    wait_until([&] { return conn->state() == packet_conn_t::state_connected; });
  }

  peer_owner_t owner;
  listen_sockets_t listening{&owner};
  base::auto_acquire_t<test_vconn_t> conn;
  relay_end_t relay;
  std::uint16_t link_port = 0;
  packet_stream_ref_t near_stream_;
};

}  // namespace tqnet::test

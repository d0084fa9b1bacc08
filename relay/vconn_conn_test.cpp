// The virtual-connection connection against a relay played by the test on
// loopback TLS: opens with and without candidates, refusals, incoming
// requests and their answers, close notices, the control packet's two
// forms, keep-alives and the punch listeners.

#include "relay/vconn_conn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/wire/wire_test_util.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/net_test_util.h"
#include "net/packet_registration.h"
#include "net/tls_test_util.h"
#include "relay/listen_sockets.h"
#include "relay/peer_link.h"

namespace tqnet {
namespace {

const base::ip_address_t loopback(base::ipv4_address_t(127, 0, 0, 1));
const result_t success = result_t::from_result_code(result_success);
constexpr std::uint32_t wait_ms = 5000;

std::string hex16(std::uint16_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

tls_context_ref_t context_of(const char* name) {
  static test::test_identity_t client = test::make_self_signed_identity("client");
  static test::test_identity_t relay = test::make_self_signed_identity("relay");
  const test::test_identity_t& id = std::string(name) == "client" ? client : relay;
  tls_context_ref_t context(new tls_context_t);
  context->set_credentials(id.key, id.cert);
  context->set_accept_self_signed(true);
  return context;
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
  test_vconn_t(vconn_routing_t* routing, listen_sockets_t* listening)
      : vconn_conn_t(routing, listening, context_of("client")) {}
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

struct owner_t : i_incoming_owner_t {
  bool enabled = true;
  vconn_routing_t table;
  bool is_listening_enabled() override { return enabled; }
  std::uint16_t configured_listen_port() override { return 0; }
  tls_context_ref_t peer_context() override { return context_of("client"); }
  base::string_t client_source() override { return "test"; }
  vconn_routing_t* routing() override { return &table; }
  managed_client_conn_ref_t find_managed(const base::auto_blob_t&) override {
    return managed_client_conn_ref_t();
  }
  void add_incoming_direct(const net_address_t&, const direct_client_conn_ref_t&) override {}
};

bool no_interfaces(base::network_interface_list_t&) { return true; }

// The relay's end, on the test fiber.
struct relay_end_t {
  packet_stream_ref_t stream;
  packet_channel_ref_t channel;

  bool next(std::uint16_t& tag, std::string& hex, packet_ref_t& packet) {
    base::auto_blob_t frame;
    if (!result_is_success(stream->read_packet(frame, base::deadline_t::starting_now(wait_ms))))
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

// A connection with a link to the test's relay end.
struct rig_t {
  owner_t owner;
  listen_sockets_t listening{&owner};
  base::auto_acquire_t<test_vconn_t> conn;
  relay_end_t relay;
  std::uint16_t link_port = 0;

  explicit rig_t(fiber::scheduler_t& scheduler) {
    listening.set_interface_source(&no_interfaces);
    listening.add_listen_port(27070, 0, 0, 0);
    conn = new test_vconn_t(&owner.table, &listening);
    conn->start();
    tcp_socket_ref_t server(new tcp_socket_t);
    EXPECT_EQ(server->listen_address(loopback, 0), success);
    base::ip_address_t ip;
    std::uint16_t port = 0;
    server->local_address(ip, port);
    peer_link_t near;
    server->detach();
    fiber::fiber_ref_t dialer = fiber::spawn_child(&scheduler, [&] {
      tcp_socket_ref_t socket(new tcp_socket_t);
      socket->set_reuse_address(true);  // as the connection methods make relay links
      socket->connect_address(loopback, port, base::deadline_t::starting_now(wait_ms));
      secure_peer_link(stream_ref_t(socket), true, *context_of("client"), 0, "", wait_ms, near);
      if (near.stream) near.stream->detach();
    });
    server->attach();
    test::receive_matching([&](const fiber::msg_ref_t& m) {
      return stream_event<tcp_socket_t::accept_msg_t>(server.get(), m) != nullptr;
    });
    tcp_socket_ref_t accepted(new tcp_socket_t);
    EXPECT_EQ(accepted->accept(*server), success);
    accepted->remote_address(ip, link_port);
    peer_link_t far;
    EXPECT_EQ(
        secure_peer_link(stream_ref_t(accepted), false, *context_of("relay"), 0, "", wait_ms, far),
        success);
    for (int i = 0; i < 400 && !near.stream; ++i) fiber::sleep(5);
    dialer->join();
    relay.stream = far.stream;
    relay.channel = new packet_channel_t(relay.stream.get(), false);
    register_network_packet_types(*relay.channel);
    conn->set_relay_address(
        net_address_t(base::ip_address_t(base::ipv4_address_t(198, 51, 100, 7)), 40000));
    conn->link_up(near.stream);
    for (int i = 0; i < 400 && conn->state() != packet_conn_t::state_connected; ++i)
      fiber::sleep(5);
  }
};

template <class M>
M* wait_for(fiber::msg_ref_t& holder) {
  holder = test::receive_matching(
      [](const fiber::msg_ref_t& m) { return fiber::msg_cast<M>(m) != nullptr; }, wait_ms);
  return fiber::msg_cast<M>(holder);
}

TEST(vconn_conn, opens_with_candidates_only_when_direct_and_keeps_outs_on_refusal) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    rig_t rig(scheduler);
    ASSERT_EQ(rig.conn->state(), packet_conn_t::state_connected);
    result_t opened;
    std::uint16_t remote = 0;
    ip_endpoint_list_t candidates;
    std::uint8_t flags = 0;
    std::uint64_t value = 1;
    feature_word_t features;
    fiber::fiber_ref_t opener = fiber::spawn_child(&scheduler, [&] {
      opened = rig.conn->open_vconn(1234, 10, remote, candidates, connection_flags_t::direct,
                                    base::auto_blob_t(), flags, value, features);
    });
    // id 1, flags 01, target 1234, id 10; 127.0.0.1 x 27070, the public
    // endpoint (kind 2), the public IP x 27070; no IPv6 entries.
    EXPECT_EQ(rig.relay.next_hex(),
              "0800"
              "00000001"
              "01"
              "000004d2"
              "000a"
              "00000003"
              "01"
              "7f000001"
              "69be"
              "02"
              "c6336407"
              "9c40"
              "01"
              "c6336407"
              "69be"
              "00000000");
    rig.relay.send_hex(
        "09 00 00000001 01 0063 00000001 02 7f000001 1f90 00000019"
        " 0000000000000007 0000000000000003 00000000");
    fiber::sleep(30);
    EXPECT_EQ(opened, result_t::from_tqnet_code(tqnet_success));
    EXPECT_EQ(remote, 0x63);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].port, 8080);
    EXPECT_EQ(flags, 0x19);
    EXPECT_EQ(value, 7u);
    opener->join();

    // Without "direct" the list is empty; a refusal leaves the outs.
    opener = fiber::spawn_child(&scheduler, [&] {
      opened = rig.conn->open_vconn(1234, 11, remote, candidates, 0, base::auto_blob_t(), flags,
                                    value, features);
    });
    EXPECT_EQ(rig.relay.next_hex(),
              "0800"
              "00000002"
              "00"
              "000004d2"
              "000b"
              "00000000"
              "00000000");
    rig.relay.send_hex("09 00 00000002 22");
    fiber::sleep(30);
    EXPECT_EQ(opened, result_t::from_tqnet_code(tqnet_client_offline));
    EXPECT_EQ(remote, 0x63);
    EXPECT_EQ(candidates.size(), 1u);
    EXPECT_EQ(flags, 0x19);
    EXPECT_EQ(value, 0u);
    opener->join();
  });
}

TEST(vconn_conn, incoming_requests_answers_and_close_notices) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    rig_t rig(scheduler);
    // Without a listener the request is dropped.
    rig.relay.send_hex("0a 00 00000007 00 00000999 0020 00000000 00000000");
    fiber::sleep(30);
    EXPECT_EQ(rig.conn->pending_request_count(), 0u);

    listener_scope_t listening(&rig.owner.table);
    tag_scope_t tag(&rig.owner.table);
    rig.relay.send_hex("0a 00 00000005 01 00000999 0020 00000001 02 0a000001 1f90 00000000");
    rig.relay.send_hex("0a 00 00000005 01 00000999 0021 00000001 02 0a000001 1f91 00000000");
    fiber::msg_ref_t held;
    ASSERT_TRUE(wait_for<vconn_conn_t::vconn_accept_msg_t>(held));
    auto* second = wait_for<vconn_conn_t::vconn_accept_msg_t>(held);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->request_id, 5u);
    EXPECT_EQ(second->client_id, 0x999u);
    ip_endpoint_list_t theirs;
    EXPECT_TRUE(rig.conn->pending_candidates(5, theirs));
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].port, 0x1f91);
    EXPECT_FALSE(rig.conn->pending_candidates(6, theirs));

    std::uint16_t remote = 0;
    std::uint8_t flags = 0;
    std::uint64_t value = 9;
    feature_word_t features;
    EXPECT_EQ(
        rig.conn->accept_vconn(5, tag.tag(), base::auto_blob_t(), remote, flags, value, features),
        success);
    EXPECT_EQ(remote, 0x21);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(rig.relay.next_hex(),
              "0b00"
              "00000005"
              "01" +
                  hex16(tag.tag()) +
                  "00000003"
                  "01"
                  "7f000001"
                  "69be"
                  "02"
                  "c6336407"
                  "9c40"
                  "01"
                  "c6336407"
                  "69be"
                  "00000000");
    EXPECT_EQ(
        rig.conn->accept_vconn(5, tag.tag(), base::auto_blob_t(), remote, flags, value, features),
        result_t::from_result_code(result_invalid_state));

    // 0x0e reaches the fiber owning the id, with its code.
    rig.relay.send_hex("0e 00 " + hex16(tag.tag()) + " 19");
    auto* closed = wait_for<vconn_conn_t::vconn_close_msg_t>(held);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->vconn_id, tag.tag());
    EXPECT_EQ(closed->result, result_t::from_tqnet_code(25));

    rig.conn->close_vconn(tag.tag());
    EXPECT_EQ(rig.relay.next_hex(), "0d00" + hex16(tag.tag()));
    rig.conn->send_keepalive(tag.tag());
    EXPECT_EQ(rig.relay.next_hex(), "2900" + hex16(tag.tag()) + "0000");
  });
}

TEST(vconn_conn, control_packet_form_follows_the_relay_version) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    rig_t rig(scheduler);
    struct row_t {
      std::uint16_t version;
      std::uint16_t kind;
      const char* bytes;
    };
    for (const row_t& row : {row_t{3, 6, "0f00000c00061234"}, row_t{3, 1, "0f00000c0001"},
                             row_t{2, 5, "0f00000c0001"}, row_t{2, 6, "0f00000c0000"}}) {
      rig.conn->set_relay_version(row.version);
      base::auto_acquire_t<packet_0f_t> control(new packet_0f_t(row.kind, 0x51234));
      control->channel = 12;
      rig.conn->send_vconn_packet(control, base::auto_blob_t());
      EXPECT_EQ(rig.relay.next_hex(), row.bytes) << row.version << " " << row.kind;
    }
  });
}

TEST(vconn_conn, punch_listeners_share_the_link_port) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    rig_t rig(scheduler);
    tcp_socket_t* link = rig.conn->get_socket();
    ASSERT_TRUE(link);
    base::ip_address_t ip;
    std::uint16_t local = 0;
    link->local_address(ip, local);
    const std::uint16_t port = rig.conn->request_punch_port();
    EXPECT_EQ(port, local);
    EXPECT_TRUE(rig.conn->has_punch_listener(false));
    EXPECT_EQ(rig.conn->request_punch_port(), port);

    rig_t off(scheduler);
    off.owner.enabled = false;
    EXPECT_EQ(off.conn->request_punch_port(), 0);
    EXPECT_FALSE(off.conn->has_punch_listener(false));

    // After the link ends the listeners are gone; an answer cannot be sent.
    rig.conn->join();
    EXPECT_EQ(rig.conn->state(), packet_conn_t::state_closed);
    EXPECT_FALSE(rig.conn->has_punch_listener(false));
    std::uint16_t remote = 0;
    std::uint8_t flags = 0;
    std::uint64_t value = 0;
    feature_word_t features;
    EXPECT_FALSE(result_is_success(
        rig.conn->accept_vconn(1, 10, base::auto_blob_t(), remote, flags, value, features)));
  });
}

}  // namespace
}  // namespace tqnet

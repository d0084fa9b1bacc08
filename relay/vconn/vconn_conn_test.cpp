// The virtual-connection connection against a relay played by the test on
// loopback TLS: opens with and without candidates, refusals, incoming
// requests and their answers, close notices, the control packet's two
// forms, keep-alives and the punch listeners.

#include "relay/vconn/vconn_conn.h"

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
#include "relay/peer/peer_test_util.h"

namespace tqnet {
namespace {

using test::relay_end_t;

const base::ip_address_t loopback(base::ipv4_address_t(127, 0, 0, 1));
const result_t success = result_t::from_result_code(result_success);
constexpr std::uint32_t wait_ms = 5000;

std::string hex16(std::uint16_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

bool no_interfaces(base::network_interface_list_t&) { return true; }

// A connection of Alice's with a link to the test's relay end; listening on
// 27070, the relay sees it at 198.51.100.7:40000.
struct rig_t : test::vconn_rig_t {
  explicit rig_t(fiber::scheduler_t& scheduler) : vconn_rig_t(scheduler, test::alice()) {
    listening.set_interface_source(&no_interfaces);
    listening.add_listen_port(27070, 0, 0, 0);
    link_up(net_address_t(base::ip_address_t(base::ipv4_address_t(198, 51, 100, 7)), 40000));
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
    // One family may fail to listen; the port is then still given.
    EXPECT_TRUE(rig.conn->has_punch_listener(false) || rig.conn->has_punch_listener(true));
    EXPECT_EQ(rig.conn->request_punch_port(), port);

    rig_t off(scheduler);
    off.owner.enabled = false;
    EXPECT_EQ(off.conn->request_punch_port(), 0);
    EXPECT_FALSE(off.conn->has_punch_listener(false));

    // After the link ends the listeners are gone; an answer cannot be sent.
    rig.conn->join();
    EXPECT_EQ(rig.conn->state(), packet_conn_t::state_closed);
    EXPECT_FALSE(rig.conn->has_punch_listener(false) || rig.conn->has_punch_listener(true));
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

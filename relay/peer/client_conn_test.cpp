// Client connections on loopback: a direct connection by address against a
// peer played by the test (TLS server, hello, then packets read and written
// on the wire), a handed-over link, connect failures, trust on first use,
// and the managed connection's ending while it punches.

#include "relay/vconn/client_conn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/wire/wire_test_util.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/hello_packets.h"
#include "net/net_test_util.h"
#include "net/packet_registration.h"
#include "net/tcp_socket.h"
#include "net/tls_test_util.h"
#include "relay/peer/direct_conn.h"
#include "relay/peer/managed_conn.h"
#include "relay/peer/peer_link.h"
#include "relay/peer/peer_test_util.h"

namespace tqnet {
namespace {

using test::alice;
using test::bob;

const base::ip_address_t loopback(base::ipv4_address_t(127, 0, 0, 1));
const result_t success = result_t::from_result_code(result_success);
// Default bound for frame reads, message waits and handshakes, so that an event that never comes
// fails the test after five seconds instead of hanging it.
constexpr std::uint32_t wait_ms = 5000;

// Eight digits and the terminator fill the nine characters. Leading zeros are kept, so the field
// takes four bytes in the hex text whatever the value: 0x2a gives "0000002a".
std::string hex32(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}
// The two-byte counterpart: 0x4d gives "004d", the form in which ids stand in the packets below.
std::string hex16(std::uint16_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

// The test's end of a link: frames read and written on the test fiber.
struct far_end_t {
  // Empty until adopt(); the refusal tests read that as "the handshake never finished".
  packet_stream_ref_t stream;
  packet_channel_ref_t channel;
  // What the dialing side put in its hello; stays 0 when accept() fails.
  std::uint16_t hello_flags = 0;

  // The channel is given the bare stream pointer, so the member is set first and keeps the link
  // referenced. The flag is false here and true in run_client_link: the two ends of a link take
  // opposite values.
  void adopt(const packet_stream_ref_t& link) {
    stream = link;
    channel = new packet_channel_t(stream.get(), false);
    register_network_packet_types(*channel);
  }
  // The next frame: its tag and, for tag 0, the packet.
  bool next(std::uint16_t& tag, base::auto_blob_t& payload, packet_ref_t& packet,
            std::uint32_t ms = wait_ms) {
    base::auto_blob_t frame;
    // A timeout and an ended link both come out as false; a caller expecting silence cannot tell
    // them apart.
    if (!result_is_success(stream->read_packet(frame, base::deadline_t::starting_now(ms))))
      return false;
    return channel->parse_frame(frame, tag, payload, packet);
  }
  // Takes exactly one frame and skips nothing: a failed read or a data frame gives an empty
  // reference, and that frame is gone. Expectations must therefore follow the order in which the
  // connection sends.
  template <class P>
  base::auto_acquire_t<P> next_packet() {
    std::uint16_t tag = 0xffff;
    base::auto_blob_t payload;
    packet_ref_t packet;
    if (!next(tag, payload, packet) || tag != 0) return base::auto_acquire_t<P>();
    return packet_from_ref<P>(packet);
  }
  // Writes the bytes as they stand, without going through the packet classes, so the tests hold
  // the connection to the layout on the wire.
  void send_hex(std::uint16_t tag, const std::string& text) {
    const auto bytes = base::test::hex(text);
    channel->send_raw(tag, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
};

// Listens once on loopback and plays the peer: TLS server with Bob's
// certificate and the answering side of the hello.
struct peer_server_t {
  tcp_socket_ref_t listener{new tcp_socket_t};
  std::uint16_t port = 0;
  test::peer_side_t* side = &bob();

  // Port 0 lets the system pick a free port, which is read back at once; no test depends on a
  // fixed number being free.
  peer_server_t() {
    EXPECT_EQ(listener->listen_address(loopback, 0), success);
    base::ip_address_t ip;
    listener->local_address(ip, port);
  }
  // Returns once TLS and hello are done. On failure the far end is left untouched, which is why
  // tests can look at its stream afterwards.
  bool accept(far_end_t& end) {
    // The accept event goes to the fiber the listener is attached to, so the calling fiber takes
    // it over here. To accept on another fiber, detach the listener first.
    listener->attach();
    if (!test::receive_matching([&](const fiber::msg_ref_t& m) {
          return stream_event<tcp_socket_t::accept_msg_t>(listener.get(), m) != nullptr;
        }))
      return false;
    tcp_socket_ref_t accepted(new tcp_socket_t);
    if (!result_is_success(accepted->accept(*listener))) return false;
    peer_link_t link;
    if (!result_is_success(
            secure_peer_link(stream_ref_t(accepted), false, *side->context, 0, "", wait_ms, link)))
      return false;
    end.hello_flags = link.hello_flags;
    end.adopt(link.stream);
    return true;
  }
};

// The pointer returned belongs to the message in the holder. Waiting again with the same holder
// lets the earlier message go, so finish with one result before asking for the next.
template <class M>
M* wait_for(fiber::msg_ref_t& holder, std::uint32_t ms = wait_ms) {
  holder = test::receive_matching(
      [](const fiber::msg_ref_t& m) { return fiber::msg_cast<M>(m) != nullptr; }, ms);
  return fiber::msg_cast<M>(holder);
}

// Takes one link through its whole life: connect, an open in each direction, data, closes, and the
// peer's terminate packet. Each end picks its own id for a virtual connection, and data frames and
// closes carry the id of the end that receives them.
TEST(direct_client_conn, virtual_connections_both_ways_on_a_link_by_address) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    // Declared before the scopes and the connection that keep its address, so it is destroyed
    // after them; the same holds for the fingerprint store below.
    vconn_routing_t routing;
    listener_scope_t listening(&routing);
    tag_scope_t tag(&routing);
    peer_server_t server;
    peer_fingerprints_t known;
    direct_client_conn_ref_t conn(new direct_client_conn_t(
        &routing, alice().context, net_address_t(loopback, server.port), "hello", &known));
    // Registered before start, so that the connect message finds a listener.
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    conn->start();
    far_end_t peer;
    ASSERT_TRUE(server.accept(peer));
    // A dial by address sends no hello flags. With this bit set, an accepting side such as
    // listen_sockets_t would look for a managed connection instead.
    EXPECT_EQ(peer.hello_flags & tcp_puncher_t::hello_flag_managed, 0);
    fiber::msg_ref_t held;
    ASSERT_TRUE(wait_for<packet_conn_t::connect_msg_t>(held));
    EXPECT_EQ(conn->state(), packet_conn_t::state_connected);
    EXPECT_TRUE(conn->peer_fingerprint() == bob().fingerprint);
    // The dial recorded Bob's certificate as the first one seen at this address.
    EXPECT_EQ(known.count(), 1u);

    // Open: 0x08 names the opener's id; the peer's 0x09 gives its own.
    result_t opened;
    std::uint16_t peer_id = 0;
    // open_vconn waits for the peer's answer, so it runs on a child fiber while this one plays the
    // peer. The result and the id are captured by reference and must outlive that fiber.
    fiber::fiber_ref_t opener =
        fiber::spawn_child(&scheduler, [&] { opened = conn->open_vconn(tag.tag(), peer_id); });
    auto open = peer.next_packet<vconn_open_packet_t>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->number, tag.tag());
    EXPECT_EQ(open->value, 0u);
    EXPECT_EQ(open->flags.value(), 0);
    EXPECT_TRUE(open->endpoints.empty());
    // The reply repeats the request id, which ties it to the waiting open. 004d is the peer's own
    // id and comes back as peer_id 0x4d.
    peer.send_hex(0, "09 00 " + hex32(open->request_id) + " 01 004d 00000000");
    // Gives the opener's fiber time to take the reply before its results are read.
    fiber::sleep(50);
    EXPECT_EQ(opened, result_t::from_tqnet_code(tqnet_success));
    EXPECT_EQ(peer_id, 0x4d);

    // Data: out under the peer's id, in under the local id.
    const std::uint8_t bytes[] = {0x00, 0x41, 0x42};
    // The payload begins with a zero byte and must still arrive whole, all three bytes.
    EXPECT_TRUE(conn->send_blob(tag.tag(), peer_id, base::auto_blob_t(bytes, 3)));
    std::uint16_t frame_tag = 0;
    base::auto_blob_t payload;
    packet_ref_t none;
    ASSERT_TRUE(peer.next(frame_tag, payload, none));
    EXPECT_EQ(frame_tag, peer_id);
    EXPECT_EQ(payload.to_hex(), "004142");
    // The other direction: the peer addresses the frame with the id it learned from the open
    // packet.
    peer.channel->send_raw(tag.tag(), bytes, 3);
    auto* received = wait_for<packet_conn_t::recv_msg_t>(held);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->data.to_hex(), "004142");

    // The peer opens twice under one request id: two notices, one answer.
    peer.send_hex(0, "08 00 00000005 00 00000000 0063 00000000 00000000");
    // Request id 5 again, with opener id 0x64 instead of 0x63. The later open replaces the pending
    // one, so the count stays 1 and accepting gives 0x64.
    peer.send_hex(0, "08 00 00000005 00 00000000 0064 00000000 00000000");
    ASSERT_TRUE(wait_for<client_conn_t::vconn_accept_msg_t>(held));
    auto* second = wait_for<client_conn_t::vconn_accept_msg_t>(held);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->request_id, 5u);
    EXPECT_EQ(conn->pending_open_count(), 1u);
    std::uint16_t opener_id = 0;
    // 12 is the local id offered for this connection; the answer carries it in its number field.
    EXPECT_EQ(conn->accept_vconn(5, 12, opener_id), success);
    EXPECT_EQ(opener_id, 0x64);
    // The first accept used up the pending request, so the second finds none. It must not send an
    // answer either: the next frames read are one answer and then the close.
    EXPECT_EQ(conn->accept_vconn(5, 12, opener_id),
              result_t::from_result_code(result_invalid_state));
    auto answer = peer.next_packet<vconn_open_reply_packet_t>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->request_id, 5u);
    EXPECT_EQ(answer->result, result_t::from_tqnet_code(tqnet_success));
    EXPECT_EQ(answer->number, 12);

    // Closes name the receiving end.
    conn->close_vconn(peer_id);
    auto close = peer.next_packet<vconn_close_packet_t>();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->value, peer_id);
    peer.send_hex(0, "0d 00 " + hex16(tag.tag()));
    auto* closed = wait_for<client_conn_t::vconn_close_msg_t>(held);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->vconn_id, tag.tag());

    // The peer's terminate packet ends the link with its code.
    peer.send_hex(0, "03 01 22 00000000 00");
    auto* ended = wait_for<packet_conn_t::close_msg_t>(held);
    ASSERT_TRUE(ended);
    // The code from the packet passes through the scope's set_result into the close message.
    EXPECT_EQ(ended->result, result_t::from_tqnet_code(tqnet_client_offline));
    EXPECT_EQ(conn->state(), packet_conn_t::state_closed);
    // The fingerprint outlives the link, because only the stream is dropped when run() ends.
    EXPECT_TRUE(conn->peer_fingerprint() == bob().fingerprint);
    opener->join();
  });
}

// Does the handshake outside the connection, as listen_sockets_t does for accepted sockets, and
// hands over the finished link. The connect message must come although no frame has passed.
TEST(direct_client_conn, a_handed_over_link_needs_no_traffic) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    peer_server_t server;
    far_end_t peer;
    peer_link_t near;
    server.listener->detach();
    // Both sides of the handshake have to run at once, and this fiber is about to block in the
    // client side.
    fiber::fiber_ref_t accepting = fiber::spawn_child(&scheduler, [&] { server.accept(peer); });
    tcp_socket_ref_t socket(new tcp_socket_t);
    ASSERT_EQ(
        socket->connect_address(loopback, server.port, base::deadline_t::starting_now(wait_ms)),
        success);
    ASSERT_EQ(secure_peer_link(stream_ref_t(socket), true, *alice().context, 0, "", wait_ms, near),
              success);
    // The client side can finish before the server side has adopted its end. Polls up to 400 times
    // 5 ms, two seconds in all, before joining.
    for (int i = 0; i < 400 && !peer.stream; ++i) fiber::sleep(5);
    accepting->join();
    ASSERT_TRUE(peer.stream);
    // The far end was set up on the child fiber and is read on this one from here on.
    peer.stream->attach();
    direct_client_conn_ref_t conn(new direct_client_conn_t(
        nullptr, alice().context, net_address_t(loopback, server.port), ""));
    // run() attaches the stream to the connection's own fiber, so this fiber has to let go of it
    // first.
    near.stream->detach();
    conn->set_stream(near.stream, near.fingerprint);
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    conn->start();
    fiber::msg_ref_t held;
    ASSERT_TRUE(wait_for<packet_conn_t::connect_msg_t>(held));
    std::uint16_t tag = 0;
    base::auto_blob_t payload;
    packet_ref_t packet;
    // A hundred milliseconds of silence: taking over a link sends the peer nothing.
    EXPECT_FALSE(peer.next(tag, payload, packet, 100));
    EXPECT_TRUE(conn->peer_fingerprint() == bob().fingerprint);
    conn.reset();  // quits the actor
  });
}

// Covers two failures, a refused TCP connect and a certificate that differs from the recorded one.
// Both must reach the listener as a close message.
TEST(direct_client_conn, failed_connects_close_with_their_result) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    std::uint16_t closed_port = 0;
    {
      // Binds a free port and gives it up at the end of the block, so that the dial below meets a
      // port where nothing listens.
      tcp_socket_ref_t gone(new tcp_socket_t);
      gone->listen_address(loopback, 0);
      base::ip_address_t ip;
      gone->local_address(ip, closed_port);
    }
    direct_client_conn_ref_t conn(new direct_client_conn_t(
        nullptr, alice().context, net_address_t(loopback, closed_port), ""));
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    result_t opened;
    // 7 is a marker: a failed open must leave the caller's id as it was.
    std::uint16_t peer_id = 7;
    fiber::fiber_ref_t opener =
        fiber::spawn_child(&scheduler, [&] { opened = conn->open_vconn(10, peer_id); });
    // Lets the open start waiting before the connection does. A failed connect has to end such an
    // open with the same result the close message carries.
    fiber::sleep(10);
    conn->start();
    fiber::msg_ref_t held;
    auto* closed = wait_for<packet_conn_t::close_msg_t>(held);
    ASSERT_TRUE(closed);
    // The socket's error comes through connect() and on_disconnected unchanged.
    EXPECT_EQ(closed->result, result_t::from_errno(ECONNREFUSED));
    fiber::sleep(20);
    EXPECT_EQ(opened, closed->result);
    EXPECT_EQ(peer_id, 7);
    opener->join();

    // A second certificate for an address seen before is refused.
    peer_server_t server;
    peer_fingerprints_t known;
    // Makes Alice's certificate the known one for an address where the server will show Bob's.
    known.check_and_record(net_address_t(loopback, server.port), alice().fingerprint);
    direct_client_conn_ref_t wary(new direct_client_conn_t(
        nullptr, alice().context, net_address_t(loopback, server.port), "", &known));
    wary->add_listener(fiber::fiber_ref_t(fiber::current()));
    wary->start();
    far_end_t peer;
    // The result is ignored because the handshake is meant to fail; the call is still needed to
    // give the dial someone to talk to.
    server.accept(peer);
    auto* refused = wait_for<packet_conn_t::close_msg_t>(held);
    ASSERT_TRUE(refused);
    // Asks only for a failure, not for a certain code: the pin is refused inside secure_peer_link,
    // before connect() gets to its own comparison with the store.
    EXPECT_FALSE(result_is_success(refused->result));
    // Refused in the handshake: the holder of the other certificate never
    // got our hello.
    EXPECT_FALSE(peer.stream);
  });
}

// A dial to an address never seen before, for a peer whose certificate the
// relay named: another certificate is refused in the handshake, before our
// hello; the named one is taken even where another was seen before.
TEST(direct_client_conn, the_certificate_the_relay_named_is_pinned_before_the_hello) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    fiber::msg_ref_t held;
    {
      peer_server_t impostor;
      peer_fingerprints_t known;
      // The relay is taken to have named Alice while the server shows Bob. The store is empty, so
      // only the expected certificate can cause the refusal.
      direct_client_conn_ref_t conn(new direct_client_conn_t(nullptr, alice().context,
                                                             net_address_t(loopback, impostor.port),
                                                             "hello", &known, alice().fingerprint));
      conn->add_listener(fiber::fiber_ref_t(fiber::current()));
      conn->start();
      far_end_t peer;
      impostor.accept(peer);
      auto* refused = wait_for<packet_conn_t::close_msg_t>(held);
      ASSERT_TRUE(refused);
      EXPECT_FALSE(result_is_success(refused->result));
      EXPECT_FALSE(peer.stream);
      // A refused certificate leaves no entry, so it cannot pass as the first one seen on a later
      // dial.
      EXPECT_EQ(known.count(), 0u);
    }
    peer_server_t server;
    peer_fingerprints_t known;
    const net_address_t address(loopback, server.port);
    // The store says Alice and the relay says Bob. The relay's word is used as the pin, and
    // replace() then overwrites the old entry.
    known.check_and_record(address, alice().fingerprint);
    direct_client_conn_ref_t conn(new direct_client_conn_t(nullptr, alice().context, address,
                                                           "hello", &known, bob().fingerprint));
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    conn->start();
    far_end_t peer;
    ASSERT_TRUE(server.accept(peer));
    ASSERT_TRUE(wait_for<packet_conn_t::connect_msg_t>(held));
    EXPECT_TRUE(conn->peer_fingerprint() == bob().fingerprint);
    // What the relay vouched for is what a later dial by address expects.
    EXPECT_TRUE(known.recorded(address) == bob().fingerprint);
    conn.reset();  // quits the actor
  });
}

TEST(peer_fingerprints, first_use_is_kept_and_a_change_refused) {
  peer_fingerprints_t known;
  const net_address_t a(loopback, 7070);
  const net_address_t other_port(loopback, 7071);
  EXPECT_TRUE(known.check_and_record(a, alice().fingerprint));
  EXPECT_TRUE(known.check_and_record(a, alice().fingerprint));
  // The refusal leaves the first entry in place.
  EXPECT_FALSE(known.check_and_record(a, bob().fingerprint));
  // The port is part of the key, so another port on the same host counts as another peer.
  EXPECT_TRUE(known.check_and_record(other_port, bob().fingerprint));
  // Ports 1 to 261 join the two entries above, 263 in all. The seven oldest give way, 7070 and
  // 7071 among them, and 256 remain.
  for (std::uint16_t port = 1; port <= peer_fingerprints_t::capacity + 5; ++port)
    known.check_and_record(net_address_t(loopback, port), bob().fingerprint);
  EXPECT_EQ(known.count(), peer_fingerprints_t::capacity);
}

// Ending the actor before any link exists must still produce a close message, with the quit
// result.
TEST(managed_client_conn, quit_while_punching_closes_with_quit) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    managed_client_conn_ref_t conn(
        new managed_client_conn_t(nullptr, net_address_t(4711u), tcp_puncher_t::role_opener,
                                  alice().context, bob().fingerprint, "hello"));
    conn->set_candidates(0, {});  // before start: dropped with an error
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    conn->start();
    // Lets the actor get going, so that the quit reaches it while it punches.
    fiber::sleep(20);
    // The actor is finished when this returns. Its close message waits in this fiber's queue and
    // is received below.
    conn->join();
    fiber::msg_ref_t held;
    auto* closed = wait_for<packet_conn_t::close_msg_t>(held);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->result, result_t::from_result_code(result_quit));
    EXPECT_EQ(conn->puncher(), nullptr);
  });
}

}  // namespace
}  // namespace tqnet

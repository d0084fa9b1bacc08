// Listening sockets on loopback: the port search and restart, the hand-over
// of accepted connections to direct and managed connections, punched
// connections and their expectations, the handshake caps and the local
// punch candidates.

#include "relay/peer/listen_sockets.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/net_test_util.h"
#include "net/packet_registration.h"
#include "net/packets/packet_aliases.h"
#include "net/tls_test_util.h"
#include "relay/peer/peer_link.h"
#include "relay/peer/peer_test_util.h"

namespace tqnet {
namespace {

using test::alice;
using test::bob;
using test::wait_until;

const base::ip_address_t loopback(base::ipv4_address_t(127, 0, 0, 1));
const result_t success = result_t::from_result_code(result_success);
constexpr std::uint32_t wait_ms = 5000;

// The connection manager as far as listening goes; Bob's side.
struct owner_t : test::peer_owner_t {
  owner_t() : peer_owner_t(bob()) {}
};

std::uint16_t port_of(const std::vector<listen_port_t>& ports, std::uint8_t family) {
  for (const listen_port_t& entry : ports)
    if (entry.family == family) return entry.port;
  return 0;
}

// A port the kernel just handed out and took back: the default port range
// is shared by every test (and binary) that listens at the same time.
std::uint16_t free_port() {
  tcp_socket_ref_t probe(new tcp_socket_t);
  if (!result_is_success(probe->listen(1, 0))) return 0;
  base::ip_address_t ip;
  std::uint16_t port = 0;
  probe->local_address(ip, port);
  return port;
}

// Alice's end: connects and runs TLS and the hello in the given direction.
result_t dial(std::uint16_t port, bool tls_client, std::uint16_t flags, peer_link_t& link,
              tcp_socket_ref_t* raw = nullptr) {
  tcp_socket_ref_t socket(new tcp_socket_t);
  const result_t connected =
      socket->connect_address(loopback, port, base::deadline_t::starting_now(wait_ms));
  if (!result_is_success(connected)) return connected;
  if (raw) {
    *raw = socket;
    return connected;
  }
  return secure_peer_link(stream_ref_t(socket), tls_client, *alice().context, flags, "alice",
                          wait_ms, link);
}

TEST(listen_sockets, port_search_restart_and_disabled_listening) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    owner_t owner;
    listen_sockets_t sockets(&owner);
    // The IPv4 port is taken: that acceptor moves to the next one.
    tcp_socket_ref_t taken(new tcp_socket_t);
    ASSERT_EQ(taken->listen(1, 0), success);
    base::ip_address_t ip;
    std::uint16_t busy = 0;
    taken->local_address(ip, busy);
    owner.port = busy;
    sockets.start_listening();
    ASSERT_TRUE(wait_until([&] { return sockets.is_active(false); }));
    EXPECT_EQ(port_of(sockets.listen_ports(), 0), busy + 1);
    EXPECT_EQ(sockets.listen_port(), sockets.listen_ports().front().port);

    taken.reset();
    owner.port = busy;
    sockets.on_listen_port_changed();
    ASSERT_TRUE(wait_until([&] { return sockets.is_active(false); }));
    EXPECT_EQ(port_of(sockets.listen_ports(), 0), busy);

    owner_t off;
    off.enabled = false;
    listen_sockets_t none(&off);
    none.start_listening();
    fiber::sleep(20);
    EXPECT_FALSE(none.is_active(false));
    EXPECT_EQ(none.listen_port(), listen_sockets_t::default_port);
  });
}

TEST(listen_sockets, plain_connections_become_direct_or_go_to_their_managed_link) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    owner_t owner;
    owner.port = free_port();
    listen_sockets_t sockets(&owner);
    sockets.start_listening();
    ASSERT_TRUE(wait_until([&] { return sockets.is_active(false); }));
    const std::uint16_t port = port_of(sockets.listen_ports(), 0);

    // No managed flag: a direct connection without users.
    peer_link_t plain;
    ASSERT_EQ(dial(port, true, 0, plain), success);
    ASSERT_TRUE(wait_until([&] { return !owner.directs.empty(); }));
    direct_client_conn_ref_t direct = owner.directs.front().connection;
    EXPECT_TRUE(direct->peer_fingerprint() == alice().fingerprint);
    EXPECT_TRUE(plain.fingerprint == bob().fingerprint);
    ASSERT_TRUE(wait_until([&] { return direct->state() == packet_conn_t::state_connected; }));

    // The managed flag without a managed link for Alice: dropped.
    peer_link_t stray;
    ASSERT_EQ(dial(port, true, tcp_puncher_t::hello_flag_managed, stray), success);
    base::auto_blob_t frame;
    EXPECT_NE(stray.stream->read_packet(frame, base::deadline_t::starting_now(wait_ms)),
              result_t::from_result_code(result_timeout));
    EXPECT_EQ(owner.directs.size(), 1u);

    // With Bob's managed link for Alice waiting (Bob accepted, so he waits
    // for Alice's selection mark on it).
    owner.managed =
        new managed_client_conn_t(&owner.table, net_address_t(1001u), tcp_puncher_t::role_acceptor,
                                  bob().context, alice().fingerprint, "test");
    owner.managed->add_listener(fiber::fiber_ref_t(fiber::current()));
    owner.managed->start();
    peer_link_t punched;
    ASSERT_EQ(dial(port, true, tcp_puncher_t::hello_flag_managed, punched), success);
    packet_channel_ref_t channel(new packet_channel_t(punched.stream.get(), true));
    channel->send_packet(0, punch_select_packet_t());
    fiber::msg_ref_t up = test::receive_matching([](const fiber::msg_ref_t& m) {
      return fiber::msg_cast<packet_conn_t::connect_msg_t>(m) != nullptr;
    });
    ASSERT_TRUE(up);
    EXPECT_TRUE(owner.managed->peer_fingerprint() == alice().fingerprint);
    owner.managed.reset();
    owner.directs.clear();
  });
}

TEST(listen_sockets, punched_connections_follow_their_expectation) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    owner_t owner;
    listen_sockets_t sockets(&owner);
    tcp_socket_ref_t punch_listener(new tcp_socket_t);
    punch_listener->set_reuse_address(true);
    ASSERT_EQ(punch_listener->listen_address(loopback, 0), success);
    base::ip_address_t ip;
    std::uint16_t port = 0;
    punch_listener->local_address(ip, port);
    auto accept_one = [&] {
      fiber::msg_ref_t m = test::receive_matching([&](const fiber::msg_ref_t& msg) {
        return stream_event<tcp_socket_t::accept_msg_t>(punch_listener.get(), msg) != nullptr;
      });
      tcp_socket_ref_t accepted(new tcp_socket_t);
      if (m && result_is_success(accepted->accept(*punch_listener)))
        sockets.on_punch_accepted(accepted);
    };

    // Unexpected source: dropped before any TLS.
    tcp_socket_ref_t raw;
    peer_link_t unused;
    fiber::fiber_ref_t dialer =
        fiber::spawn_child(&scheduler, [&] { dial(port, false, 0, unused, &raw); });
    accept_one();
    dialer->join();
    ASSERT_TRUE(raw);
    raw->attach();
    std::uint8_t byte = 0;
    EXPECT_NE(raw->read_all(&byte, 1, wait_ms), success);

    // Role 0: this end is TLS client and announces the managed link.
    sockets.expect_punched_peer(net_address_t(loopback, 1), 1);
    sockets.expect_punched_peer(net_address_t(loopback, 2), 0);
    EXPECT_EQ(sockets.expectation_count(), 1u);  // one entry per address, the later role
    owner.managed =
        new managed_client_conn_t(&owner.table, net_address_t(1001u), tcp_puncher_t::role_opener,
                                  bob().context, alice().fingerprint, "test");
    owner.managed->add_listener(fiber::fiber_ref_t(fiber::current()));
    owner.managed->start();
    peer_link_t link;
    result_t dialed;
    dialer = fiber::spawn_child(&scheduler, [&] { dialed = dial(port, false, 0, link); });
    accept_one();
    ASSERT_TRUE(wait_until([&] { return link.stream.get() != nullptr; }));
    EXPECT_EQ(dialed, success);
    EXPECT_TRUE(link.hello_flags & tcp_puncher_t::hello_flag_managed);
    // Bob opened, so his puncher selects this link and marks it.
    fiber::msg_ref_t up = test::receive_matching([](const fiber::msg_ref_t& m) {
      return fiber::msg_cast<packet_conn_t::connect_msg_t>(m) != nullptr;
    });
    EXPECT_TRUE(up);
    link.stream->attach();
    packet_channel_ref_t channel(new packet_channel_t(link.stream.get(), true));
    register_network_packet_types(*channel);
    packet_ref_t mark;
    EXPECT_EQ(channel->receive_packet(mark, base::deadline_t::starting_now(wait_ms)), success);
    EXPECT_TRUE(mark && mark->id() == 0x0c);
    dialer->join();
    channel.reset();

    // The relay named another certificate for the peer: the handshake
    // refuses it, and the holder of this one never hears our hello.
    sockets.expect_punched_peer(net_address_t(loopback, 2), 0, bob().fingerprint);
    peer_link_t stranger;
    result_t refused = success;
    dialer = fiber::spawn_child(&scheduler, [&] { refused = dial(port, false, 0, stranger); });
    accept_one();
    dialer->join();
    EXPECT_NE(refused, success);
    EXPECT_FALSE(stranger.stream);
    owner.managed.reset();

    sockets.expect_punched_peer(net_address_t(), 0);
    EXPECT_EQ(sockets.expectation_count(), 1u);
    sockets.forget_punched_peer(net_address_t(loopback, 9));
    EXPECT_EQ(sockets.expectation_count(), 0u);
  });
}

TEST(listen_sockets, inbound_handshakes_are_capped_per_source_and_expectations_bounded) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    owner_t owner;
    owner.port = free_port();
    listen_sockets_t sockets(&owner);
    listen_sockets_t::limits_t limits;
    limits.step_ms = 400;
    limits.max_handshakes_per_source = 1;
    limits.max_expectations = 3;
    sockets.set_limits(limits);
    sockets.start_listening();
    ASSERT_TRUE(wait_until([&] { return sockets.is_active(false); }));
    const std::uint16_t port = port_of(sockets.listen_ports(), 0);
    tcp_socket_ref_t first, second;
    peer_link_t unused;
    ASSERT_EQ(dial(port, true, 0, unused, &first), success);
    ASSERT_TRUE(wait_until([&] { return sockets.handshakes_running() == 1; }));
    ASSERT_EQ(dial(port, true, 0, unused, &second), success);
    std::uint8_t byte = 0;
    // Refused at once, long before the first one's handshake time-out.
    EXPECT_NE(second->read_all(&byte, 1, 300), result_t::from_result_code(result_timeout));
    EXPECT_EQ(sockets.handshakes_running(), 1u);
    ASSERT_TRUE(wait_until([&] { return sockets.handshakes_running() == 0; }));

    for (std::uint8_t last = 1; last <= 5; ++last)
      sockets.expect_punched_peer(
          net_address_t(base::ip_address_t(base::ipv4_address_t(10, 0, 0, last)), 1), 1);
    EXPECT_EQ(sockets.expectation_count(), 3u);
  });
}

bool ten_interfaces(base::network_interface_list_t& list) {
  for (std::uint8_t i = 1; i <= 10; ++i) {
    base::network_interface_t entry;
    entry.address = base::ip_address_t(base::ipv4_address_t(192, 0, 2, i));
    list.append(entry);
  }
  return true;
}

bool no_interfaces(base::network_interface_list_t&) { return false; }

TEST(listen_sockets, punch_candidates) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    owner_t owner;
    listen_sockets_t sockets(&owner);
    sockets.add_listen_port(27070, 0, 0, 0);
    sockets.add_listen_port(27071, 0, 0, 1);
    sockets.add_listen_port(27072, 5, 0, 0);  // skipped: second word set
    sockets.set_interface_source(&ten_interfaces);
    const base::ip_address_t public_ip(base::ipv4_address_t(198, 51, 100, 7));
    // The local address is one of the first eight interfaces.
    ip_endpoint_list_t list = sockets.local_punch_candidates(
        net_address_t(public_ip, 40000),
        net_address_t(base::ip_address_t(base::ipv4_address_t(192, 0, 2, 3)), 5555));
    // 8 interfaces x the IPv4 port, the public endpoint, the public IP x both ports.
    ASSERT_EQ(list.size(), 8u + 1u + 2u);
    for (std::size_t i = 0; i < list.size(); ++i)
      for (std::size_t j = i + 1; j < list.size(); ++j) EXPECT_NE(list[i], list[j]);
    std::uint32_t punch = 0;
    for (const ip_endpoint_t& e : list) {
      if (e.kind == ip_endpoint_t::kind_punch) {
        ++punch;
        EXPECT_EQ(e.address, public_ip);
        EXPECT_EQ(e.port, 40000);
      }
      EXPECT_NE(e.port, 27072);
      EXPECT_NE(e.address, base::ip_address_t(base::ipv4_address_t(192, 0, 2, 9)));
    }
    EXPECT_EQ(punch, 1u);

    sockets.set_interface_source(&no_interfaces);
    list = sockets.local_punch_candidates(net_address_t(), net_address_t(loopback, 1));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].address, loopback);
    EXPECT_EQ(list[0].port, 27070);
  });
}

}  // namespace
}  // namespace tqnet

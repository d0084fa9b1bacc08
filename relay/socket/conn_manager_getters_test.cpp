// The manager's get operations: one connection per key with use counts,
// the main relay connection for its own relay's name, closed connections
// replaced after the clean-up, and every kind stopped with the manager.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/text_number.h"
#include "fiber/core_msgs.h"
#include "net/net_test_util.h"
#include "net/tcp_socket.h"
#include "net/tls_test_util.h"
#include "relay/link/relay_test_util.h"
#include "relay/peer/peer_link.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

const base::ip_address_t loopback(base::ipv4_address_t(127, 0, 0, 1));

template <class F>
bool wait_until(F done, std::uint32_t limit_ms = 8000) {
  for (std::uint32_t waited = 0; waited < limit_ms; waited += 10) {
    if (done()) return true;
    fiber::sleep(10);
  }
  return done();
}

std::string settings_text(const ::testing::test_relay_t& relay, const std::string& instance) {
  return relay.client_settings_text(instance);
}

relay_group_t group_of(const ::testing::test_relay_t& relay, const std::string& name) {
  relay_group_t group;
  EXPECT_TRUE(group.parse(base::string_t(
      (name + "#" + relay.address(name) + ":" + std::to_string(relay.port(name))).c_str())));
  return group;
}

std::uint32_t uses_of(const std::vector<conn_registry_t<base::string_t>::entry_t>& entries,
                      const packet_conn_t* conn) {
  for (const auto& entry : entries)
    if (entry.connection.get() == conn) return entry.uses;
  return 0xffffffff;
}

TEST(conn_manager_getters, relay_server_conns_shared_by_name_main_relay_for_its_own) {
  std::signal(SIGPIPE, SIG_IGN);  // the test relay writes with plain socket writes
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}, {"r2", "127.0.0.2", 0}});
  ASSERT_TRUE(relay.running());
  auto store = test::settings_store(settings_text(relay, "r1"));
  vconn_conn_ref_t kept;
  test::run_on_fiber([&](fiber::scheduler_t&) {
    connection_mgr_t manager(store.get(), false, "", "test", "korvane", fiber::fiber_ref_t());
    manager.set_cleanup_times_for_test(30, 0);
    const main_relay_conn_ref_t main = manager.get_relay_conn();
    ASSERT_TRUE(wait_until([&] { return main->relay_name() == "r1"; }));

    // Its own relay: the main connection, no entry, releasing changes nothing.
    const vconn_conn_ref_t own = manager.get_relay_server_conn(group_of(relay, "r1"));
    EXPECT_EQ(own.get(), static_cast<vconn_conn_t*>(main.get()));
    EXPECT_TRUE(manager.relay_server_conns().entries().empty());
    manager.release_conn(packet_conn_ref_t(own));
    fiber::sleep(50);
    EXPECT_EQ(manager.cleanups_scheduled(), 0u);

    const vconn_conn_ref_t first = manager.get_relay_server_conn(group_of(relay, "r2"));
    const vconn_conn_ref_t second = manager.get_relay_server_conn(group_of(relay, "r2"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    ASSERT_EQ(manager.relay_server_conns().entries().size(), 1u);
    EXPECT_EQ(uses_of(manager.relay_server_conns().entries(), first.get()), 2u);
    EXPECT_EQ(manager.acquire_conn(first.get()).get(), first.get());
    EXPECT_EQ(uses_of(manager.relay_server_conns().entries(), first.get()), 3u);
    ASSERT_TRUE(wait_until([&] { return first->state() == packet_conn_t::state_connected; }));
    EXPECT_EQ(std::string(first->relay_name().c_str()), "r2");
    // The combined socket's source: the same connection, one use more; a
    // group without a name is the main relay's.
    manager_conn_source_t source(&manager);
    EXPECT_EQ(source.get_relay_server_conn(group_of(relay, "r2")).get(), first.get());
    EXPECT_EQ(uses_of(manager.relay_server_conns().entries(), first.get()), 4u);
    source.release_conn(first.get());
    EXPECT_EQ(source.get_relay_server_conn(relay_group_t()).get(),
              static_cast<vconn_conn_t*>(main.get()));

    manager.release_conn(packet_conn_ref_t(first));
    manager.release_conn(packet_conn_ref_t(second));
    EXPECT_EQ(uses_of(manager.relay_server_conns().entries(), first.get()), 1u);
    // Destroyed with a user: stopped all the same.
    kept = first;
  });
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->is_started());
  kept.reset();
}

// Accepts one link on loopback and answers the TLS and hello as a peer.
struct peer_server_t {
  tcp_socket_ref_t listener{new tcp_socket_t};
  std::uint16_t port = 0;
  test::test_identity_t identity = test::make_self_signed_identity("peer");
  tls_context_ref_t context = test::make_tls_context(identity);

  peer_server_t() {
    EXPECT_TRUE(result_is_success(listener->listen_address(loopback, 0)));
    base::ip_address_t ip;
    listener->local_address(ip, port);
  }
  bool accept(peer_link_t& link) {
    listener->attach();
    if (!test::receive_matching([&](const fiber::msg_ref_t& m) {
          return stream_event<tcp_socket_t::accept_msg_t>(listener.get(), m) != nullptr;
        }))
      return false;
    tcp_socket_ref_t accepted(new tcp_socket_t);
    if (!result_is_success(accepted->accept(*listener))) return false;
    return result_is_success(
        secure_peer_link(stream_ref_t(accepted), false, *context, 0, "", 5000, link));
  }
};

TEST(conn_manager_getters, direct_and_managed_conns_one_per_key_and_replaced_once_closed) {
  auto store = test::settings_store("tq.tqnet.boot_addrs=\ntq.tqnet.conn_methods=direct:1\n");
  direct_client_conn_ref_t kept;
  test::run_on_fiber([&](fiber::scheduler_t&) {
    connection_mgr_t manager(store.get(), false, "", "test", "korvane", fiber::fiber_ref_t());
    manager.set_cleanup_times_for_test(30, 0);

    // By address, against a loopback TLS peer.
    peer_server_t server;
    const net_address_t address(loopback, server.port);
    const direct_client_conn_ref_t first = manager.get_direct_conn(address);
    ASSERT_TRUE(first);
    EXPECT_EQ(manager.get_direct_conn(address).get(), first.get());
    ASSERT_EQ(manager.direct_conns().entries().size(), 1u);
    EXPECT_EQ(manager.direct_conns().entries()[0].uses, 2u);
    peer_link_t link;
    ASSERT_TRUE(server.accept(link));
    ASSERT_TRUE(wait_until([&] { return first->state() == packet_conn_t::state_connected; }));
    EXPECT_TRUE(first->peer_fingerprint() == server.identity.cert->sha1_fingerprint());

    // Closed for good: the clean-up drops it though it has users, and the
    // next get builds a new one.
    link.stream.reset();
    server.listener.reset();
    ASSERT_TRUE(wait_until([&] { return first->state() == packet_conn_t::state_closed; }));
    ASSERT_TRUE(wait_until([&] { return manager.direct_conns().entries().empty(); }, 3000));
    const direct_client_conn_ref_t again = manager.get_direct_conn(address);
    EXPECT_NE(again.get(), first.get());
    EXPECT_EQ(manager.direct_conns().entries().size(), 1u);

    // Managed: the fingerprint alone is the key.
    const std::uint8_t bytes[20] = {1, 2, 3};
    const base::auto_blob_t fingerprint(bytes, sizeof bytes);
    const managed_client_conn_ref_t managed = manager.get_managed_conn(fingerprint, 77, 0);
    ASSERT_TRUE(managed);
    EXPECT_EQ(manager.get_managed_conn(fingerprint, 78, 1).get(), managed.get());
    EXPECT_EQ(managed->peer_address(), net_address_t(std::uint32_t{77}));
    ASSERT_EQ(manager.managed_conns().entries().size(), 1u);
    EXPECT_EQ(manager.managed_conns().entries()[0].uses, 2u);
    EXPECT_EQ(manager.acquire_conn(managed.get()).get(), managed.get());

    // The combined socket's source hands out the same listed connections.
    manager_conn_source_t source(&manager);
    EXPECT_EQ(source.get_direct_conn(address, base::auto_blob_t()).get(), again.get());
    EXPECT_EQ(source.get_managed_conn(fingerprint, 77, 0).get(), managed.get());
    EXPECT_EQ(manager.managed_conns().entries()[0].uses, 4u);
    source.set_candidates(managed.get(), 0, ip_endpoint_list_t(), 0);
    EXPECT_EQ(manager.managed_conns().entries()[0].uses, 4u);
    kept = again;
  });
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->is_started());
}

// A managed connection's puncher takes the role of the dial that made it
// (the dialling end selects); only dials that cross, both ends dialling,
// give it the pair's role, the same at both ends, and only before
// punching has begun.
TEST(conn_manager_getters, the_punch_role_is_the_dials_unless_dials_cross) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  auto store = test::settings_store(settings_text(relay, "r1"));
  test::run_on_fiber([&](fiber::scheduler_t&) {
    connection_mgr_t manager(store.get(), false, "", "test", "korvane", fiber::fiber_ref_t());
    const base::auto_blob_t own = base::auto_blob_t::from_hex(manager.credentials().fingerprint);
    ASSERT_EQ(own.size(), 20u);
    // Below and above any real fingerprint; `n` keeps the keys apart.
    auto print = [](std::uint8_t fill, std::uint8_t n) {
      std::uint8_t bytes[20];
      for (std::uint8_t& byte : bytes) byte = fill;
      bytes[19] = n;
      return base::auto_blob_t(bytes, sizeof bytes);
    };
    ASSERT_TRUE(own != print(0, 0) && own != print(0xff, 0xff));
    for (std::uint8_t dialled : {0, 1}) {
      SCOPED_TRACE(dialled);
      EXPECT_EQ(manager.punch_role(print(0xff, 0), 5, dialled), tcp_puncher_t::role_opener);
      EXPECT_EQ(manager.punch_role(print(0, 0), 5, dialled), tcp_puncher_t::role_acceptor);
      // The same certificate and no registration yet: the dial decides.
      EXPECT_EQ(manager.punch_role(own, 5, dialled), dialled);
      EXPECT_EQ(manager.punch_role(base::auto_blob_t(), 5, dialled), dialled);
    }

    manager_conn_source_t source(&manager);
    std::vector<managed_client_conn_ref_t> made;
    std::uint32_t next_peer = 100;
    struct case_t {
      std::uint8_t fill;  // the peer's fingerprint below (0) or above ours
      std::uint8_t made_by;
      bool crossed;
      bool punching;  // candidates given before the crossing showed
      std::uint8_t expected;
    };
    const case_t cases[] = {
        // One dial: its role, whichever fingerprint is lower.
        {0x00, 0, false, false, 0},
        {0xff, 0, false, false, 0},
        {0x00, 1, false, false, 1},
        {0xff, 1, false, false, 1},
        // Crossing dials before punching: the pair's role, whichever dial
        // made the connection.
        {0x00, 0, true, false, 1},
        {0x00, 1, true, false, 1},
        {0xff, 0, true, false, 0},
        {0xff, 1, true, false, 0},
        // Punching had begun: the role stays.
        {0x00, 0, true, true, 0},
        {0xff, 1, true, true, 1},
    };
    for (const case_t& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << int{c.fill} << " made by " << int{c.made_by} << (c.crossed ? " crossed" : "")
                   << (c.punching ? " punching" : ""));
      const std::uint32_t peer = next_peer++;
      const base::auto_blob_t key = print(c.fill, static_cast<std::uint8_t>(peer));
      const managed_client_conn_ref_t conn = manager.get_managed_conn(key, peer, c.made_by);
      ASSERT_TRUE(conn);
      made.push_back(conn);
      // The other direction's get finds it unchanged.
      made.push_back(manager.get_managed_conn(key, peer, c.made_by ^ 1));
      EXPECT_EQ(made.back().get(), conn.get());
      EXPECT_EQ(conn->role(), c.made_by);
      if (c.punching) source.set_candidates(conn.get(), 0, ip_endpoint_list_t(), 0);
      if (c.crossed) manager.on_crossed_opens(peer);
      EXPECT_EQ(conn->role(), c.expected);
      EXPECT_EQ(conn->puncher()->role(), c.expected);
      EXPECT_EQ(source.punch_role(conn.get(), c.made_by ^ 1), c.expected);
    }
    // A crossing with one peer leaves the others alone.
    const managed_client_conn_ref_t other = manager.get_managed_conn(print(0, 1), 7, 0);
    made.push_back(other);
    manager.on_crossed_opens(8);
    EXPECT_EQ(other->role(), tcp_puncher_t::role_opener);
    EXPECT_EQ(source.punch_role(nullptr, 1), 1);

    // With the same certificate at both ends, the lower client id selects.
    std::uint32_t id = 0;
    ASSERT_TRUE(wait_until([&] {
      base::string_t text;
      return store->get("tq.tqnet.id", text) && base::try_string_to_uint32(text, id) && id > 1 &&
             manager.punch_role(own, id + 1, 1) == tcp_puncher_t::role_opener;
    }));
    EXPECT_EQ(manager.punch_role(own, id - 1, 0), tcp_puncher_t::role_acceptor);
    EXPECT_EQ(manager.punch_role(own, id, 1), 1);
    for (const managed_client_conn_ref_t& conn : made)
      manager.release_conn(packet_conn_ref_t(conn));
  });
}

}  // namespace
}  // namespace tqnet

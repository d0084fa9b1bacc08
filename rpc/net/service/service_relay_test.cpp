// Two network RPC services in one process, each over its own connection
// manager registered at the loopback test relay, with the network's
// connection objects: dials, accepts and the tie-break for real.

#include <gtest/gtest.h>

#include <csignal>

#include "net/net_test_util.h"
#include "rpc/net/service/host_identity.h"
#include "rpc/net/service/service_connection_test_util.h"
#include "rpc/net/service/service_fiber_test_util.h"

namespace quiver_impl::test {
namespace {

using namespace std::chrono_literals;

class service_relay_test : public service_test_t {};

// A machine of the process: its connection manager, its service, and the
// socket through which that service accepts (owned by the service fiber).
struct relay_machine_t {
  relay_machine_t(const ::testing::test_relay_t& relay, guid_t object_id)
      // No listening sockets: they would share the default ports with concurrent runs.
      : net(connection_test::settings_of(relay) + "tq.tqnet.listen_socket=0\n") {
    handle.settings().object_id = object_id;
    // Dials stay on the relay's tunnel: this is about the service, not the punched link.
    handle.set_flags(quiver::flag_interproc | quiver::flag_dial);
    handle.settings().admits = [](std::uint64_t) { return true; };
    handle.set_provider_maker([this](std::uint32_t flags, tqnet_provider_listener_t* listener) {
      listening =
          tqnet::nyx_socket_ref_t(new tqnet::nyx_socket_t(net.source.get(), tqnet::framing_none));
      listening->spawn_worker();
      return std::make_unique<tqnet_host_identity_t>(flags, listener, net.manager.get(),
                                                     net.store.get(), listening.get());
    });
  }
  bool registered() {
    const auto service = handle.service();
    return service && service->running() && service->own_client_id() != 0 &&
           service->own_client_id() == net.id();
  }

  connection_test::machine_t net;
  tqnet_service_handle_t handle;
  tqnet::nyx_socket_ref_t listening;
};

// Both machines at the relay, then both services running and registered.
bool start_both(relay_machine_t& a, relay_machine_t& b) {
  if (!wait_until([&] { return a.net.registered() && b.net.registered(); }, 10000)) return false;
  a.handle.start(a.net.manager.get(), a.net.store.get(), nullptr);
  b.handle.start(b.net.manager.get(), b.net.store.get(), nullptr);
  return wait_until([&] { return a.registered() && b.registered(); }, 10000);
}

TEST_F(service_relay_test, simultaneous_acquires_share_one_connection_that_carries_requests) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const guid_t id_a{0xA, 1};
  const guid_t id_b{0xB, 1};
  struct results_t {
    guid_t published{7, 7};
    std::uint32_t codes[2] = {1, 1};
    quiver::object_ref_t fetched;
    int done = 0;
    bool leave = false;
  } r;
  std::uint64_t b_id = 0;
  bool one_each = false, stopped = false;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    relay_machine_t a(relay, id_a);
    relay_machine_t b(relay, id_b);
    ASSERT_TRUE(start_both(a, b));
    b_id = b.net.id();
    {
      // B publishes an object for its peers.
      quiver::runtime_scope_t scope(0);
      const base::auto_acquire_t<listener_t> object(new listener_t());
      storage_entry_t entry;
      entry.reference.owner = own_address();
      entry.reference.iid = i_tqnet_connection_listener_t::interface_id;
      entry.reference.object = 0x77;
      entry.object =
          quiver::unknown_ref_t(static_cast<i_tqnet_connection_listener_t*>(object.get()));
      ASSERT_TRUE(find_service(id_b)->set_storage_object(r.published, entry));
    }
    auto client = [&r](int i, guid_t service_id, std::uint64_t peer) {
      fiber::spawn(fiber::current_scheduler(), [&r, i, service_id, peer] {
        quiver::runtime_scope_t scope(0);
        const base::auto_acquire_t<listener_t> listener(new listener_t());
        const tqnet_service_ref_t service = find_service(service_id);
        r.codes[i] = code_of([&] {
          const auto connection = service->acquire_connection(peer, own_address(), listener);
          if (i == 0 && connection) r.fetched = connection->get_storage_object(r.published);
        });
        ++r.done;
        // A client that goes closes its side of the connection: stay until told.
        wait_until([&r] { return r.leave; }, 20000);
      });
    };
    client(0, id_a, b.net.id());
    client(1, id_b, a.net.id());
    ASSERT_TRUE(wait_until([&] { return r.done == 2; }, 20000));
    const service_core_t& core_a = a.handle.service()->core();
    const service_core_t& core_b = b.handle.service()->core();
    one_each = core_a.table().size() == 1 && core_a.has_entry(b.net.id()) &&
               core_b.table().size() == 1 && core_b.has_entry(a.net.id());
    r.leave = true;
    signal_kill();
    stopped = wait_until([&] { return !a.handle.service() && !b.handle.service(); }, 10000);
  });
  EXPECT_EQ(r.codes[0], 0u);
  EXPECT_EQ(r.codes[1], 0u);
  EXPECT_TRUE(one_each);
  // The request went over the connection; B answered with its own client id.
  EXPECT_EQ(r.fetched.object, 0x77u);
  EXPECT_EQ(r.fetched.owner.network_id, b_id);
  EXPECT_TRUE(stopped);
}

TEST_F(service_relay_test, an_accepted_connection_that_never_says_hello_is_dropped_in_time) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const guid_t id_a{0xA, 2};
  const guid_t id_b{0xB, 2};
  struct silent_t {
    bool connected = false;
    bool closed = false;
    bool ended = false;
  } silent;
  std::uint32_t code = 1;
  bool served = false, stopped = false;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    relay_machine_t a(relay, id_a);
    relay_machine_t b(relay, id_b);
    b.handle.settings().handshake_wait_ms = 300;
    ASSERT_TRUE(start_both(a, b));
    const std::uint32_t b_id = b.net.id();
    // A link to B's service that never says hello: B lets it go at its deadline.
    fiber::spawn(fiber::current_scheduler(), [&silent, &a, b_id] {
      const tqnet::nyx_socket_ref_t socket = a.net.socket();
      socket->connect(tqnet::net_address_t(b_id), 0x00);
      silent.connected = static_cast<bool>(tqnet::test::wait_event(socket.get(), "connect_msg_t"));
      if (silent.connected) {
        silent.closed =
            static_cast<bool>(tqnet::test::wait_event(socket.get(), "close_msg_t", 5000));
      }
      socket->join_worker();
      tqnet::test::forget_mail_of(socket.get());
      silent.ended = true;
    });
    ASSERT_TRUE(wait_until([&] { return silent.ended; }, 20000));
    // A peer that does say hello still gets its connection.
    bool done = false, leave = false;
    fiber::spawn(fiber::current_scheduler(), [&, b_id] {
      quiver::runtime_scope_t scope(0);
      const base::auto_acquire_t<listener_t> listener(new listener_t());
      code =
          code_of([&] { find_service(id_a)->acquire_connection(b_id, own_address(), listener); });
      done = true;
      wait_until([&] { return leave; }, 20000);
    });
    ASSERT_TRUE(wait_until([&] { return done; }, 20000));
    served = b.handle.service()->core().has_entry(a.net.id());
    leave = true;
    signal_kill();
    stopped = wait_until([&] { return !a.handle.service() && !b.handle.service(); }, 10000);
  });
  EXPECT_TRUE(silent.connected);
  EXPECT_TRUE(silent.closed);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(served);
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace quiver_impl::test

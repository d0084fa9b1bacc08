// A connection whose first message is the RPC handshake goes from the
// "tqnet_connection" fiber to the network RPC service, which serves it:
// a peer's RPC call over it is answered with the service side's object.

#include <gtest/gtest.h>

#include <csignal>

#include "rpc/net/service/host_identity.h"
#include "rpc/net/service/service_connection_test_util.h"
#include "rpc/net/service/service_fiber_test_util.h"
#include "service/core/network_connection_test_util.h"

namespace app {
namespace {

using namespace quiver_impl;
using namespace quiver_impl::test;

class network_rpc_handoff_test : public service_test_t {};

TEST_F(network_rpc_handoff_test, an_rpc_connection_is_handed_over_and_carries_calls) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text =
      relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n" + app::test::service_settings;
  const guid_t id_a{0xA, 1};
  const guid_t id_b{0xB, 1};
  const guid_t published{7, 7};
  struct results_t {
    std::uint32_t code = 1;
    quiver::object_ref_t fetched;
    bool done = false;
    bool leave = false;
  } r;
  std::uint64_t b_id = 0;
  bool stopped = false;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    // A: a plain RPC machine that dials.
    tqnet::test::socket_client_t a_net(text);
    tqnet_service_handle_t a;
    a.settings().object_id = id_a;
    a.set_flags(quiver::flag_interproc | quiver::flag_dial);
    a.settings().admits = [](std::uint64_t) { return true; };
    tqnet::nyx_socket_ref_t a_listening;
    a.set_provider_maker([&](std::uint32_t flags, tqnet_provider_listener_t* listener) {
      a_listening = a_net.listening_socket();
      return std::make_unique<tqnet_host_identity_t>(flags, listener, a_net.manager.get(),
                                                     a_net.store.get(), a_listening.get());
    });
    // B: the service's side, whose connections come through its connection fibers.
    app::test::service_side_t b(text);
    tqnet_service_handle_t b_rpc;
    b_rpc.settings().object_id = id_b;
    b_rpc.settings().admits = [](std::uint64_t) { return true; };
    b.env.rpc = &b_rpc;
    b.env.run_incoming = [](session_entry_t&, const admitted_request_t&) { return 0u; };
    ASSERT_TRUE(wait_until([&] { return a_net.registered() && b.client.registered(); }, 10000));
    b_id = b.client.id();
    a.start(a_net.manager.get(), a_net.store.get(), nullptr);
    b_rpc.start(b.client.manager.get(), b.client.store.get(), b.listening.get());
    ASSERT_TRUE(wait_until([&] { return is_running(a) && is_running(b_rpc); }, 10000));
    {
      quiver::runtime_scope_t scope(0);
      const base::auto_acquire_t<listener_t> object(new listener_t());
      storage_entry_t entry;
      entry.reference.owner = own_address();
      entry.reference.iid = i_tqnet_connection_listener_t::interface_id;
      entry.reference.object = 0x77;
      entry.object =
          quiver::unknown_ref_t(static_cast<i_tqnet_connection_listener_t*>(object.get()));
      ASSERT_TRUE(find_service(id_b)->set_storage_object(published, entry));
    }
    fiber::spawn(fiber::current_scheduler(), [&r, id_a, b_id, published] {
      quiver::runtime_scope_t scope(0);
      const base::auto_acquire_t<listener_t> listener(new listener_t());
      const tqnet_service_ref_t service = find_service(id_a);
      r.code = code_of([&] {
        const auto connection = service->acquire_connection(b_id, own_address(), listener);
        if (connection) r.fetched = connection->get_storage_object(published);
      });
      r.done = true;
      wait_until([&r] { return r.leave; }, 20000);
    });
    // As the service core's main fiber: the dial arrives at B's listener.
    EXPECT_TRUE(b.serve_one(10000));
    EXPECT_TRUE(wait_until([&] { return r.done; }, 20000));
    EXPECT_EQ(b_rpc.serving_count(), 1u);
    r.leave = true;
    signal_kill();
    stopped = wait_until([&] { return !a.service() && !b_rpc.service(); }, 10000);
  });
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.fetched.object, 0x77u);
  EXPECT_EQ(r.fetched.owner.network_id, b_id);
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace app

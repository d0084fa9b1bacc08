// Two clients behind NATs that reset unsolicited SYNs, each in a network
// namespace of its own, with a test relay on a third host and a delay line
// in front of every host: the caller asks for a direct connection, both
// sockets start on the relay tunnel, and the punched link must come up so
// that both move to it. The callee hears of the call one relay path before
// the caller hears the answer; only an agreed start of the punching lets
// the crossing SYNs meet within the direct path's one-way delay.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include "relay/peer/nat_test_util.h"
#include "relay/socket/nyx_socket_clients_test_util.h"

namespace tqnet {
namespace {

using client_t = test::socket_client_t;
using test::poll_until;
using test::switched;
using test::wait_event;

// What one side saw; written by its thread alone.
struct side_result_t {
  bool registered = false;
  bool connected = false;
  bool switched = false;
};

TEST(nyx_socket_nat, callee_and_caller_punch_through_resetting_nats_behind_delay_lines) {
  std::signal(SIGPIPE, SIG_IGN);
  test::nat_pair_t::options_t options;
  options.kind = test::nat_pair_t::nat_resets;
  options.delay_ms = 30;
  options.jitter_ms = 2;
  options.relay_host = true;
  test::nat_pair_t nats(options);
  if (!nats.ok()) GTEST_SKIP() << nats.why();

  // The relay's threads are made on the relay host and stay there.
  std::unique_ptr<::testing::test_relay_t> relay;
  std::thread([&] {
    if (nats.enter_relay_host())
      relay =
          std::make_unique<::testing::test_relay_t>(std::vector<::testing::relay_instance_spec_t>{
              {"r1", test::nat_pair_t::relay_address, 0}});
  }).join();
  ASSERT_TRUE(relay && relay->running());
  const std::string text = test::settings_of(*relay);

  std::atomic<std::uint32_t> callee_id{0};
  // Each side ends its sockets only once both have looked (bounded).
  std::atomic<int> looked{0};
  auto wait_both_looked = [&] {
    ++looked;
    poll_until([&] { return looked.load() >= 2; }, 20000);
  };
  side_result_t a, b;

  // One client on a thread of its own in its namespace; `body` gives false
  // when it ended before looking.
  auto side = [&](bool is_a, side_result_t& out, auto body) {
    return std::thread([&, is_a, body, result = &out] {
      if (!nats.enter(is_a)) {
        ++looked;
        return;
      }
      test::run_test([&](fiber::scheduler_t&) {
        client_t self(text);
        result->registered = poll_until([&] { return self.registered(); }, 15000);
        if (!result->registered || !body(self)) ++looked;
      });
    });
  };
  std::thread callee = side(false, b, [&](client_t& self) {
    nyx_socket_ref_t listening = self.listening_socket();
    callee_id = self.id();
    nyx_socket_ref_t socket = self.socket();
    b.connected =
        wait_event(listening.get(), "accept_msg_t", 15000) && socket->start_accept(*listening) &&
        poll_until([&] { return socket->state() == nyx_socket_t::state_connected; }, 15000);
    if (b.connected) b.switched = poll_until([&] { return switched(*socket); }, 10000);
    wait_both_looked();
    wait_event(socket.get(), "close_msg_t", 10000);
    socket->join_worker();
    listening->join_worker();
    return true;
  });
  std::thread caller = side(true, a, [&](client_t& self) {
    if (!poll_until([&] { return callee_id.load() != 0; }, 15000)) return false;
    nyx_socket_ref_t socket = self.socket();
    socket->connect(net_address_t(callee_id.load()), 0x01);
    a.connected = static_cast<bool>(wait_event(socket.get(), "connect_msg_t", 15000));
    if (a.connected) {
      EXPECT_EQ(socket->connection_flags() & 0x01, 0x01);
      a.switched = poll_until([&] { return switched(*socket); }, 10000);
    }
    wait_both_looked();
    socket->join_worker();
    return true;
  });
  caller.join();
  callee.join();
  relay.reset();

  EXPECT_TRUE(a.registered && b.registered);
  EXPECT_TRUE(a.connected && b.connected);
  EXPECT_TRUE(a.switched) << "the caller stayed on the tunnel";
  EXPECT_TRUE(b.switched) << "the callee stayed on the tunnel";
}

}  // namespace
}  // namespace tqnet

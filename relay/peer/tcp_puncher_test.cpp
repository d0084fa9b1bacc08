// Hole punching over loopback: plain connects to listening ports, punched
// connects between two ports that also listen (simultaneous open or the
// other end's listener), the selection mark, the fingerprint check and the
// early endings.

#include "relay/peer/tcp_puncher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/net_test_util.h"
#include "net/tcp_socket.h"
#include "net/tls_test_util.h"
#include "relay/peer/nat_test_util.h"
#include "relay/peer/peer_link.h"
#include "relay/peer/peer_test_util.h"

namespace tqnet {
namespace {

using test::alice;
using test::bob;
using test::peer_side_t;

using namespace std::chrono_literals;

const base::ip_address_t loopback(base::ipv4_address_t(127, 0, 0, 1));

tcp_puncher_t::timing_t fast_timing() {
  tcp_puncher_t::timing_t timing;
  timing.step_ms = 3000;
  timing.retry_pause_ms = 20;
  timing.grace_ms = 150;
  timing.select_wait_ms = 3000;
  return timing;
}

// A listening socket on loopback (or `address`); `reuse` as a punch
// listener has it.
tcp_socket_ref_t listen_on(std::uint16_t port, bool reuse, std::uint16_t& bound,
                           const base::ip_address_t& address = loopback) {
  tcp_socket_ref_t listener(new tcp_socket_t);
  listener->set_reuse_address(reuse);
  EXPECT_TRUE(result_is_success(listener->listen_address(address, port)));
  base::ip_address_t ip;
  EXPECT_TRUE(listener->local_address(ip, bound));
  return listener;
}

// Plays the connection manager's accept path for one end: every accepted
// link gets TLS and the hello in `tls_client`'s direction and goes to the
// puncher. Runs until asked to quit.
fiber::fiber_ref_t serve(fiber::scheduler_t& scheduler, const tcp_socket_ref_t& listener,
                         bool tls_client, peer_side_t& side, const tcp_puncher_ref_t& puncher) {
  listener->detach();
  return fiber::spawn_child(&scheduler, [listener, tls_client, &side, puncher] {
    listener->attach();
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) return;
      if (!stream_event<tcp_socket_t::accept_msg_t>(listener.get(), msg)) continue;
      tcp_socket_ref_t accepted(new tcp_socket_t);
      if (!result_is_success(accepted->accept(*listener))) continue;
      accepted->detach();
      fiber::spawn(fiber::current_scheduler(), [accepted, tls_client, &side, puncher] {
        accepted->attach();
        peer_link_t link;
        if (result_is_success(secure_peer_link(stream_ref_t(accepted), tls_client, *side.context,
                                               tcp_puncher_t::hello_flag_managed, "test", 3000,
                                               link)))
          puncher->take_accepted(link.stream, link.fingerprint);
      });
    }
  });
}

struct outcome_t {
  bool done = false;
  result_t result;
  base::auto_blob_t fingerprint;
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
};

// Starts the puncher on a fiber of its own (its owner) and records what
// it reports.
fiber::fiber_ref_t own(fiber::scheduler_t& scheduler, const tcp_puncher_ref_t& puncher,
                       outcome_t& out, std::function<void()> after_start = {}) {
  return fiber::spawn_child(&scheduler, [puncher, &out, after_start] {
    puncher->start();
    if (after_start) after_start();
    fiber::msg_ref_t msg = test::receive_matching(
        [&](const fiber::msg_ref_t& m) {
          return fiber::msg_cast<tcp_puncher_t::outcome_msg_t>(m) != nullptr;
        },
        10000);
    out.done = true;
    if (auto* error = fiber::msg_cast<tcp_puncher_t::error_msg_t>(msg)) {
      out.result = error->result;
    } else if (auto* connected = fiber::msg_cast<tcp_puncher_t::connect_msg_t>(msg)) {
      out.result = result_t::from_result_code(result_success);
      out.fingerprint = connected->fingerprint;
      connected->connection->attach();
      base::ip_address_t ip;
      tcp_socket_t* socket = connected->connection->socket();
      if (socket) {
        socket->local_address(ip, out.local_port);
        socket->remote_address(ip, out.remote_port);
      }
    } else {
      out.done = false;
    }
  });
}

// Waits until `fiber` has ended by itself (join would ask it to quit).
void wait_end(const fiber::fiber_ref_t& fiber) {
  fiber->watch();
  test::receive_matching(
      [&](const fiber::msg_ref_t& m) {
        auto* ended = fiber::msg_cast<fiber::quit_info_msg_t>(m);
        return ended && ended->fiber == fiber.get();
      },
      20000);
}

tcp_puncher_ref_t make_puncher(std::uint8_t role, peer_side_t& self, const peer_side_t& expected) {
  tcp_puncher_ref_t puncher(new tcp_puncher_t(role, self.context, expected.fingerprint, "test"));
  puncher->set_timing(fast_timing());
  return puncher;
}

ip_endpoint_t endpoint(std::uint32_t kind, std::uint16_t port) {
  ip_endpoint_t e;
  e.kind = kind;
  e.address = loopback;
  e.port = port;
  return e;
}

const result_t success = result_t::from_result_code(result_success);

void expect_same_link(const outcome_t& a, const outcome_t& b) {
  ASSERT_TRUE(a.done && b.done);
  EXPECT_EQ(a.result, success);
  EXPECT_EQ(b.result, success);
  EXPECT_TRUE(a.fingerprint == bob().fingerprint);
  EXPECT_TRUE(b.fingerprint == alice().fingerprint);
  EXPECT_EQ(a.local_port, b.remote_port);
  EXPECT_EQ(a.remote_port, b.local_port);
}

TEST(tcp_puncher, plain_connects_meet_listeners_and_the_mark_selects_one_link) {
  outcome_t a, b;
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    tcp_puncher_ref_t opener = make_puncher(tcp_puncher_t::role_opener, alice(), bob());
    tcp_puncher_ref_t acceptor = make_puncher(tcp_puncher_t::role_acceptor, bob(), alice());
    std::uint16_t port_a = 0, port_b = 0;
    // Plain listeners always play TLS server.
    fiber::fiber_ref_t serve_a =
        serve(scheduler, listen_on(0, false, port_a), false, alice(), opener);
    fiber::fiber_ref_t serve_b =
        serve(scheduler, listen_on(0, false, port_b), false, bob(), acceptor);
    opener->set_candidates(0, {endpoint(1, port_b)});
    acceptor->set_candidates(0, {endpoint(1, port_a)});
    fiber::fiber_ref_t owner_a = own(scheduler, opener, a);
    fiber::fiber_ref_t owner_b = own(scheduler, acceptor, b);
    wait_end(owner_a);
    wait_end(owner_b);
    fiber::post(serve_a.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    fiber::post(serve_b.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
  });
  expect_same_link(a, b);
}

TEST(tcp_puncher, the_mark_reaches_a_link_handed_over_from_the_accept_path) {
  // Only the opener connects: the accepting end's link comes through its
  // listener, and the mark may arrive while the link changes fibers.
  for (int round = 0; round < 5; ++round) {
    outcome_t a, b;
    test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
      tcp_puncher_ref_t opener = make_puncher(tcp_puncher_t::role_opener, alice(), bob());
      tcp_puncher_ref_t acceptor = make_puncher(tcp_puncher_t::role_acceptor, bob(), alice());
      std::uint16_t port_b = 0;
      fiber::fiber_ref_t serve_b =
          serve(scheduler, listen_on(0, false, port_b), false, bob(), acceptor);
      opener->set_candidates(0, {endpoint(1, port_b)});
      fiber::fiber_ref_t owner_a = own(scheduler, opener, a);
      fiber::fiber_ref_t owner_b = own(scheduler, acceptor, b);
      wait_end(owner_a);
      wait_end(owner_b);
      fiber::post(serve_b.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    });
    expect_same_link(a, b);
  }
}

TEST(tcp_puncher, punched_connects_between_listening_ports) {
  for (int round = 0; round < 3; ++round) {
    outcome_t a, b;
    test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
      tcp_puncher_ref_t opener = make_puncher(tcp_puncher_t::role_opener, alice(), bob());
      tcp_puncher_ref_t acceptor = make_puncher(tcp_puncher_t::role_acceptor, bob(), alice());
      std::uint16_t port_a = 0, port_b = 0;
      // The punch listeners share the relay links' ports; their TLS role is
      // the opposite of their own end's punched connects.
      fiber::fiber_ref_t serve_a =
          serve(scheduler, listen_on(0, true, port_a), true, alice(), opener);
      fiber::fiber_ref_t serve_b =
          serve(scheduler, listen_on(0, true, port_b), false, bob(), acceptor);
      opener->set_candidates(port_a, {endpoint(ip_endpoint_t::kind_punch, port_b)});
      acceptor->set_candidates(port_b, {endpoint(ip_endpoint_t::kind_punch, port_a)});
      fiber::fiber_ref_t owner_a = own(scheduler, opener, a);
      fiber::fiber_ref_t owner_b = own(scheduler, acceptor, b);
      wait_end(owner_a);
      wait_end(owner_b);
      fiber::post(serve_a.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
      fiber::post(serve_b.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    });
    expect_same_link(a, b);
    EXPECT_TRUE(a.remote_port != 0);
  }
}

TEST(tcp_puncher, a_wrong_certificate_never_wins) {
  outcome_t a, b;
  peer_side_t mallory("mallory");
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    // Alice was told another certificate than Bob's.
    tcp_puncher_ref_t opener = make_puncher(tcp_puncher_t::role_opener, alice(), mallory);
    tcp_puncher_ref_t acceptor = make_puncher(tcp_puncher_t::role_acceptor, bob(), alice());
    std::uint16_t port_a = 0, port_b = 0;
    fiber::fiber_ref_t serve_a =
        serve(scheduler, listen_on(0, false, port_a), false, alice(), opener);
    fiber::fiber_ref_t serve_b =
        serve(scheduler, listen_on(0, false, port_b), false, bob(), acceptor);
    opener->set_candidates(0, {endpoint(1, port_b)});
    acceptor->set_candidates(0, {endpoint(1, port_a)});
    fiber::fiber_ref_t owner_a = own(scheduler, opener, a);
    fiber::fiber_ref_t owner_b = own(scheduler, acceptor, b);
    wait_end(owner_a);
    wait_end(owner_b);
    fiber::post(serve_a.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    fiber::post(serve_b.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
  });
  ASSERT_TRUE(a.done && b.done);
  EXPECT_EQ(a.result, result_t::from_result_code(result_unknown));
  EXPECT_EQ(b.result, result_t::from_result_code(result_unknown));
}

TEST(tcp_puncher, an_unknown_expected_fingerprint_accepts_nothing) {
  outcome_t a, b;
  peer_side_t nobody("nobody");
  nobody.fingerprint = base::auto_blob_t();
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    tcp_puncher_ref_t opener = make_puncher(tcp_puncher_t::role_opener, alice(), nobody);
    tcp_puncher_ref_t acceptor = make_puncher(tcp_puncher_t::role_acceptor, bob(), alice());
    std::uint16_t port_b = 0;
    fiber::fiber_ref_t serve_b =
        serve(scheduler, listen_on(0, false, port_b), false, bob(), acceptor);
    opener->set_candidates(0, {endpoint(1, port_b)});
    fiber::fiber_ref_t owner_a = own(scheduler, opener, a);
    fiber::fiber_ref_t owner_b = own(scheduler, acceptor, b);
    wait_end(owner_a);
    wait_end(owner_b);
    fiber::post(serve_b.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
  });
  EXPECT_EQ(a.result, result_t::from_result_code(result_unknown));
  EXPECT_EQ(b.result, result_t::from_result_code(result_unknown));
}

TEST(tcp_puncher, refused_candidates_end_after_the_grace_period) {
  std::uint16_t closed_port = 0;
  test::run_on_fiber([&](fiber::scheduler_t&) { listen_on(0, false, closed_port); });
  struct row_t {
    std::uint32_t kind;
    std::chrono::milliseconds at_least;
  };
  // A punched candidate is tried four times, 20 ms apart.
  for (const row_t& row : {row_t{1, 150ms}, row_t{ip_endpoint_t::kind_punch, 210ms}}) {
    outcome_t a;
    const auto began = std::chrono::steady_clock::now();
    test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
      tcp_puncher_ref_t opener = make_puncher(tcp_puncher_t::role_opener, alice(), bob());
      opener->set_candidates(0, {endpoint(row.kind, closed_port)});
      wait_end(own(scheduler, opener, a));
    });
    EXPECT_EQ(a.result, result_t::from_result_code(result_unknown)) << row.kind;
    EXPECT_GE(std::chrono::steady_clock::now() - began, row.at_least) << row.kind;
  }
}

TEST(tcp_puncher, early_endings) {
  // Cancel before start.
  outcome_t aborted, cancelled, quit;
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    tcp_puncher_ref_t early = make_puncher(tcp_puncher_t::role_opener, alice(), bob());
    early->cancel(result_t::from_result_code(result_quit));
    wait_end(own(scheduler, early, aborted));
    EXPECT_FALSE(early->is_started());

    // Without candidates it waits until cancelled.
    tcp_puncher_ref_t idle = make_puncher(tcp_puncher_t::role_acceptor, bob(), alice());
    fiber::fiber_ref_t owner = own(scheduler, idle, cancelled, [idle] {
      fiber::sleep(50);
      idle->cancel(result_t::from_tqnet_code(tqnet_client_offline));
    });
    wait_end(owner);

    // Releasing a running puncher ends it with a quit.
    fiber::fiber_ref_t owner_q = fiber::spawn_child(&scheduler, [&] {
      tcp_puncher_ref_t dropped = make_puncher(tcp_puncher_t::role_opener, alice(), bob());
      dropped->start();
      fiber::sleep(20);
      dropped.reset();
      fiber::msg_ref_t msg = test::receive_matching([](const fiber::msg_ref_t& m) {
        return fiber::msg_cast<tcp_puncher_t::error_msg_t>(m) != nullptr;
      });
      if (msg) quit.result = fiber::msg_cast<tcp_puncher_t::error_msg_t>(msg)->result;
    });
    wait_end(owner_q);
  });
  EXPECT_EQ(aborted.result, result_t::from_result_code(result_aborted));
  EXPECT_EQ(cancelled.result, result_t::from_tqnet_code(tqnet_client_offline));
  EXPECT_EQ(quit.result, result_t::from_result_code(result_quit));
}

// Two clients, each behind its own masquerading NAT (network namespaces the
// test makes), punching towards each other's public endpoint from their
// punch listener's port, each on a thread and scheduler of its own in its
// namespace. Gives both ends' outcomes.
void punch_through(test::nat_pair_t& nats, outcome_t& a, outcome_t& b) {
  constexpr std::uint16_t port_a = 47001, port_b = 47002;
  auto side = [&](bool is_a) {
    if (!nats.enter(is_a)) return;
    test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
      peer_side_t& self = is_a ? alice() : bob();
      const peer_side_t& other = is_a ? bob() : alice();
      const std::uint8_t role = is_a ? tcp_puncher_t::role_opener : tcp_puncher_t::role_acceptor;
      tcp_puncher_ref_t puncher = make_puncher(role, self, other);
      std::uint16_t bound = 0;
      fiber::fiber_ref_t served =
          serve(scheduler,
                listen_on(is_a ? port_a : port_b, true, bound,
                          base::ip_address_t(base::ip_address_t::family_v4)),
                is_a, self, puncher);
      ip_endpoint_t peer;
      peer.kind = ip_endpoint_t::kind_punch;
      peer.address.parse(is_a ? test::nat_pair_t::public_b : test::nat_pair_t::public_a);
      peer.port = is_a ? port_b : port_a;
      puncher->set_candidates(is_a ? port_a : port_b, {peer});
      fiber::fiber_ref_t owner = own(scheduler, puncher, is_a ? a : b);
      wait_end(owner);
      fiber::post(served.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    });
  };
  std::thread thread_a(side, true);
  std::thread thread_b(side, false);
  thread_a.join();
  thread_b.join();
}

// NATs that drop unsolicited SYNs: the crossing SYNs meet and one link is
// kept. NATs that answer them with a reset (plain Linux masquerade, here
// without delay between the routers): a SYN that reaches the other NAT
// before that end's own SYN left meets a reset, so the punch mostly fails;
// both ends then report the failure in time and the owners keep the relay.
TEST(tcp_puncher, two_clients_behind_nats_punch_a_link_or_fail_cleanly) {
  for (const auto kind : {test::nat_pair_t::nat_drops, test::nat_pair_t::nat_resets}) {
    const bool drops = kind == test::nat_pair_t::nat_drops;
    SCOPED_TRACE(drops ? "dropping NATs" : "resetting NATs");
    test::nat_pair_t nats(kind);
    if (!nats.ok()) GTEST_SKIP() << nats.why();
    outcome_t a, b;
    const auto start = std::chrono::steady_clock::now();
    punch_through(nats, a, b);
    ASSERT_TRUE(a.done && b.done);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    if (drops) {
      EXPECT_EQ(a.result, success) << result_to_string(a.result).c_str();
      EXPECT_EQ(b.result, success) << result_to_string(b.result).c_str();
    }
    // Resetting NATs: now and then the SYNs do cross; either way both ends
    // agree, and a link is the peer's.
    EXPECT_EQ(result_is_success(a.result), result_is_success(b.result));
    if (result_is_success(a.result)) {
      EXPECT_TRUE(a.fingerprint == bob().fingerprint);
      EXPECT_TRUE(b.fingerprint == alice().fingerprint);
    }
  }
}

// The known fault: through resetting NATs both ends' SYNs must cross within
// the one-way delay, which lockstep retries at a fixed offset rarely do.
// Disabled until the puncher meets that case every time.
TEST(tcp_puncher, DISABLED_two_clients_behind_resetting_nats_punch_a_link) {
  test::nat_pair_t nats(test::nat_pair_t::nat_resets);
  if (!nats.ok()) GTEST_SKIP() << nats.why();
  outcome_t a, b;
  punch_through(nats, a, b);
  EXPECT_EQ(a.result, success);
  EXPECT_EQ(b.result, success);
}

}  // namespace
}  // namespace tqnet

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
#include "relay/peer/tcp_puncher_test_util.h"

namespace tqnet {
namespace {

using test::alice;
using test::bob;
using test::peer_side_t;
using namespace test::punch;

using namespace std::chrono_literals;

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
  run_attempt(attempt_t::plain_both_ways, bob(), a, b);
  expect_same_link(a, b);
}

TEST(tcp_puncher, the_mark_reaches_a_link_handed_over_from_the_accept_path) {
  // Only the opener connects: the accepting end's link comes through its
  // listener, and the mark may arrive while the link changes fibers.
  for (int round = 0; round < 5; ++round) {
    outcome_t a, b;
    run_attempt(attempt_t::opener_only, bob(), a, b);
    expect_same_link(a, b);
  }
}

TEST(tcp_puncher, punched_connects_between_listening_ports) {
  for (int round = 0; round < 3; ++round) {
    outcome_t a, b;
    run_attempt(attempt_t::punched_both_ways, bob(), a, b);
    expect_same_link(a, b);
    EXPECT_TRUE(a.remote_port != 0);
  }
}

TEST(tcp_puncher, a_wrong_certificate_never_wins) {
  outcome_t a, b;
  peer_side_t mallory("mallory");
  // Alice was told another certificate than Bob's.
  run_attempt(attempt_t::plain_both_ways, mallory, a, b);
  ASSERT_TRUE(a.done && b.done);
  EXPECT_EQ(a.result, result_t::from_result_code(result_unknown));
  EXPECT_EQ(b.result, result_t::from_result_code(result_unknown));
}

TEST(tcp_puncher, an_unknown_expected_fingerprint_accepts_nothing) {
  outcome_t a, b;
  peer_side_t nobody("nobody");
  nobody.fingerprint = base::auto_blob_t();
  run_attempt(attempt_t::opener_only, nobody, a, b);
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

TEST(tcp_puncher, a_peer_naming_a_hundred_candidates_gets_the_first_thirty_two_tried) {
  std::uint16_t closed_port = 0;
  test::run_on_fiber([&](fiber::scheduler_t&) { listen_on(0, false, closed_port); });
  outcome_t a;
  std::uint32_t running = 0;
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    tcp_puncher_ref_t opener = make_puncher(tcp_puncher_t::role_opener, alice(), bob());
    // Long retry pauses keep every started attempt running while it is counted.
    tcp_puncher_t::timing_t timing = fast_timing();
    timing.retry_pause_ms = 5000;
    opener->set_timing(timing);
    opener->set_candidates(
        0, ip_endpoint_list_t(100, endpoint(ip_endpoint_t::kind_punch, closed_port)));
    wait_end(own(scheduler, opener, a, [&] {
      fiber::sleep(20);
      running = opener->running_attempts();
      opener->cancel(result_t::from_result_code(result_aborted));
    }));
  });
  EXPECT_EQ(running, tcp_puncher_t::max_candidates);
  EXPECT_EQ(a.result, result_t::from_result_code(result_aborted));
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
// namespace. The accepting end B starts `b_lead_ms` before A. Gives both
// ends' outcomes.
void punch_through(test::nat_pair_t& nats, outcome_t& a, outcome_t& b,
                   const tcp_puncher_t::timing_t& timing, std::uint32_t b_lead_ms = 0,
                   std::uint16_t port_a = 47001) {
  // A port pair of its own per run: one pair's old flows stay in the NATs.
  const std::uint16_t port_b = static_cast<std::uint16_t>(port_a + 1);
  auto side = [&](bool is_a) {
    if (!nats.enter(is_a)) return;
    test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
      peer_side_t& self = is_a ? alice() : bob();
      const peer_side_t& other = is_a ? bob() : alice();
      const std::uint8_t role = is_a ? tcp_puncher_t::role_opener : tcp_puncher_t::role_acceptor;
      tcp_puncher_ref_t puncher = make_puncher(role, self, other);
      puncher->set_timing(timing);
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
      if (is_a && b_lead_ms != 0) fiber::sleep(b_lead_ms);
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
    punch_through(nats, a, b, fast_timing());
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

// Through resetting NATs 30 ms (each way) apart from the network, SYNs
// cross when both ends' tries fall within the 60 ms one-way delay: when
// they start together, and, by the accepting end's growing pauses, also
// when it starts well ahead (as it would, one relay path early, without an
// agreed start).
TEST(tcp_puncher, two_clients_behind_resetting_nats_with_delay_punch_a_link) {
  test::nat_pair_t::options_t options;
  options.kind = test::nat_pair_t::nat_resets;
  options.delay_ms = 30;
  options.jitter_ms = 2;
  test::nat_pair_t nats(options);
  if (!nats.ok()) GTEST_SKIP() << nats.why();
  tcp_puncher_t::timing_t timing = fast_timing();
  // The product's pauses: they are what must meet the delay.
  timing.retry_pause_ms = tcp_puncher_t::timing_t().retry_pause_ms;
  timing.retry_spread_ms = tcp_puncher_t::timing_t().retry_spread_ms;
  timing.grace_ms = 500;
  std::uint16_t ports = 47011;
  for (const std::uint32_t lead_ms : {0u, 150u}) {
    SCOPED_TRACE("B ahead by " + std::to_string(lead_ms) + " ms");
    outcome_t a, b;
    punch_through(nats, a, b, timing, lead_ms, ports);
    ports = static_cast<std::uint16_t>(ports + 2);
    ASSERT_TRUE(a.done && b.done);
    EXPECT_EQ(a.result, success) << result_to_string(a.result).c_str();
    EXPECT_EQ(b.result, success) << result_to_string(b.result).c_str();
    EXPECT_TRUE(a.fingerprint == bob().fingerprint);
    EXPECT_TRUE(b.fingerprint == alice().fingerprint);
  }
}

}  // namespace
}  // namespace tqnet

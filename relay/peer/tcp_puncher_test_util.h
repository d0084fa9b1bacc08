#pragma once
// Scaffolding of puncher tests on one scheduler: fast timing, listeners that
// play the connection manager's accept path, punchers on owner fibers of
// their own with what they report, and one attempt between Alice and Bob.

#include <cstdint>
#include <functional>

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/net_test_util.h"
#include "net/tcp_socket.h"
#include "relay/peer/peer_link.h"
#include "relay/peer/peer_test_util.h"
#include "relay/peer/tcp_puncher.h"

namespace tqnet::test::punch {

inline tcp_puncher_t::timing_t fast_timing() {
  tcp_puncher_t::timing_t timing;
  timing.step_ms = 3000;
  timing.retry_pause_ms = 20;
  timing.retry_spread_ms = 5;
  timing.grace_ms = 150;
  timing.select_wait_ms = 3000;
  return timing;
}

// A listening socket on loopback (or `address`); `reuse` as a punch
// listener has it.
inline tcp_socket_ref_t listen_on(std::uint16_t port, bool reuse, std::uint16_t& bound,
                                  const base::ip_address_t& address = loopback_v4) {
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
inline fiber::fiber_ref_t serve(fiber::scheduler_t& scheduler, const tcp_socket_ref_t& listener,
                                bool tls_client, peer_side_t& side,
                                const tcp_puncher_ref_t& puncher) {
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
inline fiber::fiber_ref_t own(fiber::scheduler_t& scheduler, const tcp_puncher_ref_t& puncher,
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
inline void wait_end(const fiber::fiber_ref_t& fiber) {
  fiber->watch();
  test::receive_matching(
      [&](const fiber::msg_ref_t& m) {
        auto* ended = fiber::msg_cast<fiber::quit_info_msg_t>(m);
        return ended && ended->fiber == fiber.get();
      },
      20000);
}

inline tcp_puncher_ref_t make_puncher(std::uint8_t role, peer_side_t& self,
                                      const peer_side_t& expected) {
  tcp_puncher_ref_t puncher(new tcp_puncher_t(role, self.context, expected.fingerprint, "test"));
  puncher->set_timing(fast_timing());
  return puncher;
}

inline ip_endpoint_t endpoint(std::uint32_t kind, std::uint16_t port) {
  ip_endpoint_t e;
  e.kind = kind;
  e.address = loopback_v4;
  e.port = port;
  return e;
}

// One attempt between Alice (opener, expecting `opener_expects`) and Bob
// (acceptor) on one scheduler; listening ends serve their listener until
// both punchers have ended.
enum class attempt_t {
  plain_both_ways,    // both listen plainly, each is told the other's port
  opener_only,        // only Bob listens, only Alice is told a candidate
  punched_both_ways,  // both punch from their listener's shared port
};

inline void run_attempt(attempt_t kind, const peer_side_t& opener_expects, outcome_t& a,
                        outcome_t& b) {
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    tcp_puncher_ref_t opener = make_puncher(tcp_puncher_t::role_opener, alice(), opener_expects);
    tcp_puncher_ref_t acceptor = make_puncher(tcp_puncher_t::role_acceptor, bob(), alice());
    const bool punched = kind == attempt_t::punched_both_ways;
    const bool both = kind != attempt_t::opener_only;
    const std::uint32_t candidate = punched ? ip_endpoint_t::kind_punch : 1;
    std::uint16_t port_a = 0, port_b = 0;
    // Plain listeners always play TLS server. Punch listeners share the relay
    // links' ports; their TLS role is the opposite of their own end's punched
    // connects.
    fiber::fiber_ref_t serve_a;
    if (both) serve_a = serve(scheduler, listen_on(0, punched, port_a), punched, alice(), opener);
    fiber::fiber_ref_t serve_b =
        serve(scheduler, listen_on(0, punched, port_b), false, bob(), acceptor);
    opener->set_candidates(punched ? port_a : 0, {endpoint(candidate, port_b)});
    if (both) acceptor->set_candidates(punched ? port_b : 0, {endpoint(candidate, port_a)});
    fiber::fiber_ref_t owner_a = own(scheduler, opener, a);
    fiber::fiber_ref_t owner_b = own(scheduler, acceptor, b);
    wait_end(owner_a);
    wait_end(owner_b);
    if (serve_a) fiber::post(serve_a.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    fiber::post(serve_b.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
  });
}

}  // namespace tqnet::test::punch

// Two clients with the direct flag, each dialling the other: both virtual
// connections share one managed connection per end, and every socket stays
// up after its switch to the punched link. The end that dialled selects
// the link; when the dials cross (each open written before the answer to
// the other's), both ends give the selection to the lower certificate
// fingerprint instead, since each end's managed connection was made by its
// own dial. A single dial keeps the dialler selecting whichever
// fingerprint is lower.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "relay/socket/nyx_socket_clients_test_util.h"

namespace tqnet {
namespace {

using client_t = test::socket_client_t;
using test::poll_until;
using test::switched;
using test::wait_event;

std::uint8_t role_of(client_t& c) {
  const auto& entries = c.manager->managed_conns().entries();
  EXPECT_EQ(entries.size(), 1u);
  if (entries.empty()) return 0xff;
  return static_cast<managed_client_conn_t*>(entries[0].connection.get())->role();
}

// Every socket switched, and a ping from each reaches its peer socket.
void expect_direct_pings(const std::vector<std::pair<nyx_socket_t*, nyx_socket_t*>>& pairs) {
  EXPECT_TRUE(poll_until([&] {
    for (const auto& [one, other] : pairs)
      if (!switched(*one) || !switched(*other)) return false;
    return true;
  }));
  test::settle();
  for (const auto& [one, other] : pairs) {
    one->write_framed_packet("ping", 4);
    other->write_framed_packet("pong", 4);
  }
  for (const auto& [one, other] : pairs) {
    EXPECT_EQ(test::payload_text(wait_event(other, "data_msg_t", 3000)), "ping");
    EXPECT_EQ(test::payload_text(wait_event(one, "data_msg_t", 3000)), "pong");
  }
  for (const auto& [one, other] : pairs) {
    EXPECT_FALSE(wait_event(one, "close_msg_t", 10));
    EXPECT_FALSE(wait_event(other, "close_msg_t", 10));
  }
}

enum class order_t {
  at_once,            // both dial, then both answer
  while_offer_waits,  // the second dials after the first's offer came, before answering it
  after_answering,    // the second dials once the first's virtual connection is up
};

// Runs `body` with two registered clients at the test relay, the one with
// the higher fingerprint first: a selection by fingerprint and one by dial
// then differ.
template <class F>
void with_clients_higher_first(F body) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = test::settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t one(text), two(text);
    ASSERT_TRUE(poll_until([&] { return one.registered() && two.registered(); }));
    const bool one_higher =
        two.manager->credentials().fingerprint < one.manager->credentials().fingerprint;
    body(one_higher ? one : two, one_higher ? two : one);
  });
}

void run_dials(order_t order) {
  with_clients_higher_first([&](client_t& first, client_t& second) {
    nyx_socket_ref_t listen_first = first.listening_socket();
    nyx_socket_ref_t listen_second = second.listening_socket();
    nyx_socket_ref_t first_calls = first.socket(), second_calls = second.socket();
    nyx_socket_ref_t second_answers = second.socket(), first_answers = first.socket();
    first_calls->connect(net_address_t(second.id()), 0x01);
    if (order == order_t::at_once) second_calls->connect(net_address_t(first.id()), 0x01);
    ASSERT_TRUE(wait_event(listen_second.get(), "accept_msg_t"));
    if (order == order_t::while_offer_waits) second_calls->connect(net_address_t(first.id()), 0x01);
    if (order == order_t::after_answering) {
      ASSERT_TRUE(second_answers->start_accept(*listen_second));
      ASSERT_TRUE(wait_event(first_calls.get(), "connect_msg_t"));
      second_calls->connect(net_address_t(first.id()), 0x01);
    }
    ASSERT_TRUE(wait_event(listen_first.get(), "accept_msg_t"));
    if (order != order_t::after_answering) {
      ASSERT_TRUE(second_answers->start_accept(*listen_second));
    }
    ASSERT_TRUE(first_answers->start_accept(*listen_first));
    if (order != order_t::after_answering) {
      ASSERT_TRUE(wait_event(first_calls.get(), "connect_msg_t"));
    }
    ASSERT_TRUE(wait_event(second_calls.get(), "connect_msg_t"));
    // Crossing dials: the lower fingerprint selects; otherwise the first
    // dialler, whose fingerprint is the higher one.
    const bool crossed = order != order_t::after_answering;
    EXPECT_EQ(role_of(first), crossed ? tcp_puncher_t::role_acceptor : tcp_puncher_t::role_opener);
    EXPECT_EQ(role_of(second), crossed ? tcp_puncher_t::role_opener : tcp_puncher_t::role_acceptor);
    expect_direct_pings(
        {{first_calls.get(), second_answers.get()}, {second_calls.get(), first_answers.get()}});
    for (nyx_socket_t* s :
         {first_calls.get(), second_answers.get(), second_calls.get(), first_answers.get()})
      s->join_worker();
    listen_first->join_worker();
    listen_second->join_worker();
  });
}

TEST(nyx_socket_cross_e2e, crossing_direct_dials_both_survive_the_switch) {
  run_dials(order_t::at_once);
}

TEST(nyx_socket_cross_e2e, a_dial_while_the_peers_offer_waits_crosses_it) {
  run_dials(order_t::while_offer_waits);
}

TEST(nyx_socket_cross_e2e, a_dial_after_answering_the_peer_keeps_the_first_diallers_selection) {
  run_dials(order_t::after_answering);
}

// One dial from the end with the higher fingerprint: the dialler still
// selects, as a peer that knows nothing of crossings expects.
TEST(nyx_socket_cross_e2e, a_single_dial_from_the_higher_fingerprint_has_the_dialler_select) {
  with_clients_higher_first([&](client_t& caller, client_t& callee) {
    nyx_socket_ref_t listening = callee.listening_socket();
    const test::connected_pair_t pair =
        test::connect_pair(caller, callee, *listening, net_address_t(callee.id()), 0x01);
    ASSERT_TRUE(pair.caller && pair.callee);
    EXPECT_EQ(role_of(caller), tcp_puncher_t::role_opener);
    EXPECT_EQ(role_of(callee), tcp_puncher_t::role_acceptor);
    expect_direct_pings({{pair.caller.get(), pair.callee.get()}});
    pair.caller->join_worker();
    pair.callee->join_worker();
    listening->join_worker();
  });
}

}  // namespace
}  // namespace tqnet

// A switch of sides between two real services through the loopback test
// relay: the test is the calling machine's frontend and asks to switch; the
// calling machine then hosts a session process of its own, and the called
// one hands its side to a frontend its service brings up. The calling
// machine's access-control list can refuse the peer.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/error/result_codes.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

class switch_relay_test : public test::relay_pair_test_t {};

// Logs on to the peer as the calling machine's frontend and runs the
// session until the peer's backend has it; then asks to switch sides.
void log_on_and_ask_to_switch(test::relay_frontend_t& frontend, std::uint32_t peer_id,
                              const test::password_vector_t& vector,
                              const test::service_process_t& peer) {
  ASSERT_NO_FATAL_FAILURE(frontend.start_session(peer_id, vector));
  ASSERT_TRUE(test::log_shows_on_fiber(peer, "session link accepted", 20000)) << peer.log();
  ASSERT_TRUE(result_is_success(frontend.link.writer().send(
      session_action_packet_t(session_action_packet_t::kind_switch_sides))));
}

TEST_F(switch_relay_test, the_caller_becomes_controlled_and_the_peer_hands_over_to_a_frontend) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(join_as_frontend(ns));
    test::relay_frontend_t frontend(ns);
    ASSERT_NO_FATAL_FAILURE(log_on_and_ask_to_switch(frontend, peer_id_, vector_, *peer_));
    // The frontend's session ends because the sides switched, then its link.
    auto ended = frontend.link.next<session_result_packet_t>(30000);
    ASSERT_TRUE(ended) << caller_->log();
    EXPECT_EQ(ended->result, result_t::from_desk_rt_code(desk_rt_switched_sides));
    EXPECT_TRUE(frontend.link.closed_within(10000));
    ns.unregister_self();
  });
  // The called machine's service started a frontend, which took the session.
  EXPECT_TRUE(peer_->log_shows("started for user", 20000)) << peer_->log();
  EXPECT_TRUE(peer_->log_shows("session.out - accept", 20000)) << peer_->log();
  EXPECT_TRUE(peer_->log_shows("Sides switched: controlling", 30000)) << peer_->log();
  // The calling machine now runs a session process of its own, whose peer
  // is named by the relay's record.
  EXPECT_TRUE(caller_->log_shows("Sides switched: controlled", 30000)) << caller_->log();
  EXPECT_TRUE(caller_->log_shows("\" (" + std::to_string(peer_id_) + ")")) << caller_->log();
}

TEST_F(switch_relay_test, the_sides_switch_back_when_the_new_controlling_frontend_asks) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    // The test is the frontend on both machines: it calls from one and
    // stands by on the other for the session the switch hands over.
    ipc_namespace_t caller_ns;
    ipc_namespace_t peer_ns;
    ASSERT_TRUE(join_as_frontend(caller_ns));
    ASSERT_TRUE(join_peer_as_frontend(peer_ns));
    test::standby_frontend_t on_peer(peer_ns);
    ASSERT_TRUE(on_peer.introduce());
    test::relay_frontend_t frontend(caller_ns);
    frontend.link.keep_other_messages();
    ASSERT_NO_FATAL_FAILURE(log_on_and_ask_to_switch(frontend, peer_id_, vector_, *peer_));

    // There: the called machine's service hands its side to the test.
    std::unique_ptr<test::service_link_t> controlling = on_peer.take_session(30000);
    ASSERT_TRUE(controlling) << peer_->log();
    auto ended = frontend.link.next<session_result_packet_t>(30000);
    ASSERT_TRUE(ended) << caller_->log();
    EXPECT_EQ(ended->result, result_t::from_desk_rt_code(desk_rt_switched_sides));
    EXPECT_TRUE(frontend.link.closed_within(10000));
    ASSERT_TRUE(test::log_shows_on_fiber(*peer_, "Sides switched: controlling", 30000))
        << peer_->log();
    ASSERT_TRUE(test::log_shows_on_fiber(*caller_, "Sides switched: controlled", 30000))
        << caller_->log();

    // And back: the frontend now controlling asks, and the calling machine
    // hands its side to the test standing by there.
    test::standby_frontend_t on_caller(caller_ns);
    ASSERT_TRUE(on_caller.introduce());
    ASSERT_TRUE(result_is_success(controlling->writer().send(
        session_action_packet_t(session_action_packet_t::kind_switch_sides))));
    std::unique_ptr<test::service_link_t> back = on_caller.take_session(30000);
    ASSERT_TRUE(back) << caller_->log();
    auto switched = controlling->next<session_result_packet_t>(30000);
    ASSERT_TRUE(switched) << peer_->log();
    EXPECT_EQ(switched->result, result_t::from_desk_rt_code(desk_rt_switched_sides));
    EXPECT_TRUE(controlling->closed_within(10000));
    EXPECT_TRUE(test::log_shows_on_fiber(*caller_, "Sides switched: controlling", 30000))
        << caller_->log();
    EXPECT_TRUE(test::log_shows_on_fiber(*peer_, "Sides switched: controlled", 30000))
        << peer_->log();
    caller_ns.unregister_self();
    peer_ns.unregister_self();
  });
}

TEST_F(switch_relay_test, a_peer_outside_the_callers_access_control_list_ends_the_session) {
  // Somebody else's id only: the relay vouches for the peer's id, which is not listed.
  ASSERT_NO_FATAL_FAILURE(start_both("tq.security.acl_enabled=true\ntq.security.acl_list=1:1\n"));
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(join_as_frontend(ns));
    test::relay_frontend_t frontend(ns);
    ASSERT_NO_FATAL_FAILURE(log_on_and_ask_to_switch(frontend, peer_id_, vector_, *peer_));
    // Told nothing more: the link just closes.
    EXPECT_TRUE(frontend.link.closed_within(30000)) << caller_->log();
    EXPECT_FALSE(frontend.link.next<session_result_packet_t>(1));
    ns.unregister_self();
  });
  EXPECT_TRUE(caller_->log_shows("Switch of sides refused: " + std::to_string(peer_id_) +
                                 " is not in the access-control list"))
      << caller_->log();
  EXPECT_FALSE(caller_->log_shows("Sides switched", 1));
  // The peer's session ends with the link.
  EXPECT_TRUE(peer_->log_shows("backend shutting down", 30000)) << peer_->log();
}

}  // namespace
}  // namespace app

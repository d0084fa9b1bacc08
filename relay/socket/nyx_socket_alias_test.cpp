// A combined socket connects by alias through the test relay: the alias a
// client claimed (and the relay granted, unique) finds that client, and a
// framed stream runs both ways.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "relay/socket/nyx_socket_clients_test_util.h"

namespace tqnet {
namespace {

using client_t = test::socket_client_t;
using test::payload_text;
using test::poll_until;
using test::wait_event;

TEST(nyx_socket_alias, a_socket_reaches_the_client_holding_the_alias) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = test::settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t a(text), b(text), c(text);
    ASSERT_TRUE(poll_until([&] { return a.registered() && b.registered() && c.registered(); }));
    // c holds "desk@test" first, so b is granted another alias and keeps
    // the one the relay gave.
    base::string_t granted;
    ASSERT_TRUE(
        result_is_success(c.manager->get_relay_conn()->register_alias("desk@test", granted)));
    ASSERT_STREQ(granted.c_str(), "desk@test");
    ASSERT_TRUE(
        result_is_success(b.manager->get_relay_conn()->register_alias("desk@test", granted)));
    ASSERT_STREQ(granted.c_str(), "desk-2@test");
    EXPECT_EQ(test::setting(*b.store, "tq.tqnet.alias"), "desk-2@test");

    nyx_socket_ref_t listening = b.listening_socket();
    test::connected_pair_t pair =
        test::connect_pair(a, b, *listening, net_address_t::alias_of("desk-2@test"), 0);
    ASSERT_TRUE(pair.caller);
    nyx_socket_ref_t caller = pair.caller, callee = pair.callee;
    EXPECT_EQ(caller->peer_info().client_id, b.id());
    EXPECT_STREQ(caller->peer_info().alias.c_str(), "desk-2@test");
    EXPECT_EQ(callee->peer_info().client_id, a.id());
    EXPECT_EQ(caller->route_kind(), nyx_socket_t::route_relay);

    caller->write_framed_packet("by alias", 8);
    EXPECT_EQ(payload_text(wait_event(callee.get(), "data_msg_t")), "by alias");
    callee->write_framed_packet("answered", 8);
    EXPECT_EQ(payload_text(wait_event(caller.get(), "data_msg_t")), "answered");

    // An alias nobody holds: the lookup's refusal reaches the owner.
    nyx_socket_ref_t stray = a.socket();
    stray->connect(net_address_t::alias_of("nobody@test"), 0);
    fiber::msg_ref_t failed = wait_event(stray.get(), "error_msg_t");
    ASSERT_TRUE(failed);
    EXPECT_EQ(fiber::msg_cast<nyx_socket_t::error_msg_t>(failed)->result,
              result_t::from_tqnet_code(tqnet_not_found));

    caller->join_worker();
    EXPECT_TRUE(wait_event(callee.get(), "close_msg_t"));
    callee->join_worker();
    listening->join_worker();
  });
}

}  // namespace
}  // namespace tqnet

// The relay-server connection against a second instance of the test relay:
// the link comes up with the relay's name and the punch listeners at once;
// a refusal or a lost link closes it for good and fails its waiters at once.

#include "relay/link/relay_server_conn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "relay/link/relay_test_util.h"
#include "relay/link/test_relay_client_test_util.h"
#include "relay/peer/listen_sockets.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

struct owner_t : i_incoming_owner_t {
  vconn_routing_t table;
  bool is_listening_enabled() override { return true; }
  std::uint16_t configured_listen_port() override { return 0; }
  tls_context_ref_t peer_context() override { return tls_context_ref_t(); }
  base::string_t client_source() override { return "test"; }
  vconn_routing_t* routing() override { return &table; }
  managed_client_conn_ref_t find_managed(const base::auto_blob_t&) override {
    return managed_client_conn_ref_t();
  }
  void add_incoming_direct(const net_address_t&, const direct_client_conn_ref_t&) override {}
};

relay_group_t group_of(const ::testing::test_relay_t& relay, const std::string& name) {
  relay_group_t group;
  EXPECT_TRUE(group.parse(base::string_t(
      (name + "#" + relay.address(name) + ":" + std::to_string(relay.port(name))).c_str())));
  return group;
}

template <class M>
M* wait_for(fiber::msg_ref_t& holder, std::uint32_t ms = 8000) {
  holder = test::receive_matching(
      [](const fiber::msg_ref_t& m) { return fiber::msg_cast<M>(m) != nullptr; }, ms);
  return fiber::msg_cast<M>(holder);
}

class relay_server_conn_test_t : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    relay = std::make_unique<::testing::test_relay_t>(std::vector<::testing::relay_instance_spec_t>{
        {"r1", "127.0.0.1", 0}, {"r2", "127.0.0.2", 0}});
    ASSERT_TRUE(relay->running());
    store = test::settings_store(test::relay_client_settings(*relay, "r2"));
  }
  relay_server_conn_ref_t make(owner_t& owner, listen_sockets_t& listening) {
    relay_server_conn_ref_t conn(new relay_server_conn_t(
        &owner.table, &listening, store.get(), test::relay_client_context(*relay),
        group_of(*relay, "r2"), "", "test", nullptr, [] { return base::string_t("direct"); }));
    conn->connector().set_short_timeouts(true);
    return conn;
  }
  std::unique_ptr<::testing::test_relay_t> relay;
  std::unique_ptr<config::config_provider_t> store;
};

TEST_F(relay_server_conn_test_t, links_to_the_named_relay_with_punch_listeners_at_once) {
  test::run_on_fiber([&](fiber::scheduler_t&) {
    owner_t owner;
    listen_sockets_t listening(&owner);
    relay_server_conn_ref_t conn = make(owner, listening);
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    conn->start();
    fiber::msg_ref_t held;
    ASSERT_TRUE(wait_for<packet_conn_t::connect_msg_t>(held));
    EXPECT_EQ(conn->state(), packet_conn_t::state_connected);
    EXPECT_EQ(std::string(conn->relay_name().c_str()), "r2");
    EXPECT_TRUE(conn->relay_address().is_valid());
    EXPECT_GE(conn->relay_version(), 2);
    // Opened with the link, before anyone asked.
    auto listening_any = [&] {
      return conn->has_punch_listener(false) || conn->has_punch_listener(true);
    };
    for (int i = 0; i < 200 && !listening_any(); ++i) fiber::sleep(5);
    EXPECT_TRUE(listening_any());
    base::ip_address_t ip;
    std::uint16_t link_port = 0;
    ASSERT_TRUE(conn->get_socket()->local_address(ip, link_port));
    EXPECT_EQ(conn->request_punch_port(), link_port);

    // The link ends: closed for good, listeners released.
    conn->join();
    auto* closed = wait_for<packet_conn_t::close_msg_t>(held);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->result, result_t::from_result_code(result_quit));
    EXPECT_EQ(conn->state(), packet_conn_t::state_closed);
    EXPECT_FALSE(listening_any());
  });
}

TEST_F(relay_server_conn_test_t, a_refusal_closes_it_for_good_and_fails_waiters_at_once) {
  ::testing::hello_script_t script;
  script.reply.kind = ::testing::reply_script_t::refuse;
  script.reply.code = 10;
  script.reply.refuse_flags = 1;  // do not retry
  relay->script_hello(script);
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    owner_t owner;
    listen_sockets_t listening(&owner);
    relay_server_conn_ref_t conn = make(owner, listening);
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    result_t opened;
    std::uint16_t remote = 0;
    ip_endpoint_list_t candidates;
    std::uint8_t flags = 0;
    std::uint64_t value = 0;
    feature_word_t features;
    fiber::fiber_ref_t opener = fiber::spawn_child(&scheduler, [&] {
      opened = conn->open_vconn(1001, 10, remote, candidates, 0, base::auto_blob_t(), flags, value,
                                features);
    });
    conn->start();
    fiber::msg_ref_t held;
    auto* closed = wait_for<packet_conn_t::close_msg_t>(held);
    ASSERT_TRUE(closed);
    EXPECT_FALSE(result_is_success(closed->result));
    EXPECT_EQ(conn->state(), packet_conn_t::state_closed);
    for (int i = 0; i < 100 && opened == result_t(); ++i) fiber::sleep(5);
    EXPECT_EQ(opened, closed->result);
    opener->join();
  });
}

}  // namespace
}  // namespace tqnet

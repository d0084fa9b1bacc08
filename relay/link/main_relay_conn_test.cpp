// The main relay connection end to end against the loopback test relay:
// registration, the relay state through a relay that goes away and comes
// back, and the quit.

#include "relay/link/main_relay_conn.h"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "relay/link/relay_test_util.h"
#include "relay/link/test_relay_client_test_util.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

std::string setting(config::config_provider_t& store, const char* key) {
  base::string_t value;
  store.get_or_clear(key, value);
  return value.empty() ? "" : value.c_str();
}

// Waits (bounded) on the fiber until the relay state reads `state`.
bool wait_for_state(config::config_provider_t& store, const char* state,
                    std::uint32_t limit_ms = 8000) {
  for (std::uint32_t waited = 0; waited < limit_ms; waited += 10) {
    if (setting(store, main_relay_conn_t::key_state) == state) return true;
    fiber::sleep(10);
  }
  return false;
}

// The relay states written, repeats folded.
std::vector<std::string> state_history(const test::writable_text_layer_t& layer) {
  std::vector<std::string> states;
  for (const auto& [key, value] : layer.writes)
    if (key == main_relay_conn_t::key_state && (states.empty() || states.back() != value))
      states.push_back(value);
  return states;
}

TEST(main_relay_conn, registers_survives_the_relay_going_away_and_quits_offline) {
  // The test relay's links write with plain OpenSSL socket writes; a client
  // that hangs up must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  auto relay = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay->running());
  const std::uint16_t port = relay->port("r1");
  test::writable_text_layer_t* layer = nullptr;
  auto store = test::settings_store(test::relay_client_settings(*relay, "r1"), &layer);
  test::run_on_fiber([&](fiber::scheduler_t&) {
    main_relay_conn_ref_t conn(new main_relay_conn_t(
        nullptr, store.get(), test::relay_client_context(*relay), "", "test"));
    // Waits between passes shrink to a few milliseconds.
    conn->connector().set_sleep_for_test(
        [](std::uint32_t ms) { return fiber::sleep(std::min<std::uint32_t>(ms, 5)); });
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    conn->subscribe_connect_state();
    conn->start();
    ASSERT_TRUE(wait_for_state(*store, "2"));

    const auto clients = relay->clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(setting(*store, main_relay_conn_t::key_id), std::to_string(clients[0].id));
    EXPECT_EQ(setting(*store, main_relay_conn_t::key_alias), clients[0].alias);
    // A relay known by its address alone is not remembered (no host name).
    EXPECT_EQ(setting(*store, "tq.tqnet.last_relay"), "");
    EXPECT_EQ(clients[0].hello_flags & 0x85, 0x01);  // the owner's flag, no proxy
    EXPECT_EQ(conn->state(), packet_conn_t::state_connected);
    bool told = false;
    bool state_seen = false;
    while (fiber::current()->has_messages()) {
      fiber::msg_ref_t msg = fiber::current()->pop_message(false);
      if (auto* user = fiber::msg_cast<user_data_msg_t>(msg))
        told = user->client_id == clients[0].id && user->source == conn.get();
      if (fiber::msg_cast<connect_state_changed_msg_t>(msg)) state_seen = true;
    }
    EXPECT_TRUE(told);
    EXPECT_TRUE(state_seen);

    // The relay goes away: offline, then searching; it comes back on the
    // same port and the client registers again.
    relay.reset();
    ASSERT_TRUE(wait_for_state(*store, "0"));
    relay = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", port}});
    ASSERT_TRUE(relay->running());
    // A relay made anew has a CA of its own (under the same name).
    conn->connector().set_tls_context(test::relay_client_context(*relay));
    ASSERT_TRUE(wait_for_state(*store, "2"));

    // A quit ends the actor offline and closes the connection for good.
    fiber::post(conn->actor_fiber(), fiber::msg_ref_t(new fiber::quit_msg_t));
    conn->join();
    EXPECT_EQ(setting(*store, main_relay_conn_t::key_state), "0");
    EXPECT_EQ(conn->state(), packet_conn_t::state_closed);
    conn->unsubscribe_connect_state();
    conn->remove_listener(fiber::fiber_ref_t(fiber::current()), true);
    fiber::drop_all_messages(fiber::current());
  });
  const std::vector<std::string> history = state_history(*layer);
  ASSERT_GE(history.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(history.begin(), history.begin() + 5),
            (std::vector<std::string>{"0", "1", "2", "0", "1"}));
  EXPECT_EQ(history[history.size() - 2], "2");
  EXPECT_EQ(history.back(), "0");
}

TEST(main_relay_conn, the_network_coming_back_restarts_a_waiting_search) {
  test::writable_text_layer_t* layer = nullptr;
  auto store = test::settings_store("tq.tqnet.proxy.mode=0\n", &layer);
  auto searches = [&] {
    int count = 0;
    for (const auto& [key, value] : layer->writes)
      count += key == main_relay_conn_t::key_state && value == "1";
    return count;
  };
  test::run_on_fiber([&](fiber::scheduler_t&) {
    const test::refused_port_t refused;
    const std::string dead = refused.text();
    store->set(6, "tq.tqnet.boot_addrs", ("127.0.0.1:" + dead).c_str());
    store->set(6, "tq.tqnet.conn_methods", ("direct:" + dead).c_str());
    main_relay_conn_ref_t conn(
        new main_relay_conn_t(nullptr, store.get(), test::client_context(), "", "test"));
    conn->start();
    // The first pass fails at once; the connector then waits a minute.
    for (int i = 0; i < 500 && conn->connect_state().state != connect_state_t::state_waiting; ++i)
      fiber::sleep(10);
    ASSERT_EQ(conn->connect_state().state, connect_state_t::state_waiting);
    const int before = searches();
    conn->on_connectivity_changed(0);
    fiber::sleep(100);
    EXPECT_EQ(searches(), before);
    conn->on_connectivity_changed(3);  // back: a new search at once
    for (int i = 0; i < 100 && searches() == before; ++i) fiber::sleep(10);
    EXPECT_GT(searches(), before);
    conn->on_connectivity_changed(2);  // 3 to 2 is no return of the network
    fiber::post(conn->actor_fiber(), fiber::msg_ref_t(new fiber::quit_msg_t));
    conn->join();
    fiber::drop_all_messages(fiber::current());
  });
}

}  // namespace
}  // namespace tqnet

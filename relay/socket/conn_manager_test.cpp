// The connection manager: one relay connection across suspend and resume,
// the alias registered once, and the registries' use counts and clean-up.

#include "relay/socket/conn_manager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "base/net/host_info.h"
#include "relay/link/relay_test_util.h"
#include "relay/vconn/packet_conn_test_util.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

std::string setting(config::config_provider_t& store, const char* key) {
  base::string_t value;
  store.get_or_clear(key, value);
  return value.empty() ? "" : value.c_str();
}

template <class F>
bool wait_until(F done, std::uint32_t limit_ms = 8000) {
  for (std::uint32_t waited = 0; waited < limit_ms; waited += 10) {
    if (done()) return true;
    fiber::sleep(10);
  }
  return done();
}

TEST(conn_manager, one_relay_connection_across_suspend_and_resume_and_one_alias) {
  std::signal(SIGPIPE, SIG_IGN);  // the test relay writes with plain socket writes
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  std::string text;
  text += relay.client_settings_text("r1");
  text += "tq.features.register_alias=true\ntq.features.register_alias.prefix=p-\n";
  auto store = test::settings_store(text);
  const base::string_t alias = base::make_host_alias("p-", "");
  test::run_on_fiber([&](fiber::scheduler_t&) {
    connection_mgr_t manager(store.get(), true, "", "test", "korvane", fiber::fiber_ref_t());
    const main_relay_conn_ref_t conn = manager.get_relay_conn();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(wait_until([&] { return setting(*store, "tq.tqnet.relay.state") == "2"; }));
    if (!alias.empty()) {
      ASSERT_TRUE(wait_until([&] { return setting(*store, "tq.tqnet.alias") == alias.c_str(); }));
      EXPECT_EQ(relay.clients()[0].alias, alias.c_str());
    }
    EXPECT_EQ(manager.relay_method_name(), ("direct_" + std::to_string(relay.port("r1"))).c_str());

    manager.suspend_connections();
    ASSERT_TRUE(wait_until([&] { return !conn->is_started(); }));
    EXPECT_EQ(setting(*store, "tq.tqnet.relay.state"), "0");
    manager.resume_connections();
    ASSERT_TRUE(wait_until([&] { return conn->state() == packet_conn_t::state_connected; }));
    EXPECT_EQ(manager.get_relay_conn().get(), conn.get());
    fiber::sleep(50);
    // The second registration carried the alias: no second attempt.
    EXPECT_EQ(manager.alias_registrations(), alias.empty() ? 0u : 1u);
    int alias_requests = 0;
    for (const auto& frame : relay.frames()) alias_requests += frame.type == 0x04;
    EXPECT_EQ(alias_requests, alias.empty() ? 0 : 1);
  });
}

TEST(conn_manager, use_counts_post_one_cleanup_and_idle_entries_go) {
  auto store = test::settings_store("tq.tqnet.boot_addrs=\ntq.tqnet.conn_methods=direct:1\n");
  test::run_on_fiber([&](fiber::scheduler_t&) {
    connection_mgr_t manager(store.get(), false, "", "", "korvane", fiber::fiber_ref_t());
    manager.set_cleanup_times_for_test(30, 0);
    packet_conn_ref_t made(new test::test_conn_t);
    auto make = [&] { return made; };
    const packet_conn_ref_t first = manager.relay_server_conns().get("n", make);
    const packet_conn_ref_t second = manager.relay_server_conns().get("n", nullptr);
    EXPECT_EQ(first.get(), second.get());
    ASSERT_EQ(manager.relay_server_conns().entries().size(), 1u);
    EXPECT_EQ(manager.relay_server_conns().entries()[0].uses, 2u);
    EXPECT_FALSE(manager.acquire_conn(manager.get_relay_conn().get()));

    manager.release_conn(first);
    manager.release_conn(second);
    manager.release_conn(second);  // already 0: nothing
    manager.release_conn(packet_conn_ref_t(manager.get_relay_conn()));
    ASSERT_TRUE(wait_until([&] { return manager.cleanups_run() > 0; }, 2000));
    EXPECT_EQ(manager.cleanups_scheduled(), 1u);
    EXPECT_TRUE(manager.relay_server_conns().entries().empty());

    // A connection in use stays; once released and idle it goes.
    manager.direct_conns().add_unused(net_address_t::host("h.test", 7070), made);
    ASSERT_TRUE(manager.acquire_conn(made.get()));
    manager.cleanup();
    EXPECT_EQ(manager.direct_conns().entries().size(), 1u);
    manager.release_conn(made);
    ASSERT_TRUE(wait_until([&] { return manager.direct_conns().entries().empty(); }, 2000));
  });
}

// Peers open direct connections at will: the accepted ones nobody uses yet
// are bounded, the oldest going first; one in use is never dropped for it.
TEST(conn_registry, accepted_connections_nobody_uses_are_bounded) {
  std::uint64_t now = 0;
  conn_registry_t<int> registry([&] { return now; });
  packet_conn_ref_t used(new test::test_conn_t);
  registry.add_unused(-1, used);
  ASSERT_TRUE(registry.acquire(used.get()));
  std::vector<packet_conn_ref_t> accepted;
  const std::size_t extra = 6;
  for (std::size_t i = 0; i < conn_registry_t<int>::max_unused + extra; ++i) {
    ++now;
    accepted.emplace_back(new test::test_conn_t);
    registry.add_unused(static_cast<int>(i), accepted.back());
  }
  EXPECT_EQ(registry.entries().size(), conn_registry_t<int>::max_unused + 1);
  EXPECT_NE(registry.find(used.get()), nullptr);
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    EXPECT_EQ(registry.find(accepted[i].get()) != nullptr, i >= extra) << i;
  }
}

}  // namespace
}  // namespace tqnet

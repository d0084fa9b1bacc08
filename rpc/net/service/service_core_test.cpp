#include "rpc/net/service/service_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/net/service/fake_proxy_test_util.h"

namespace quiver_impl {
namespace {

using quiver::rpc_address_t;

class fake_connection_t final : public test::fake_proxy_t<i_tqnet_service_connection_t> {
 public:
  void add_listener(const rpc_address_t& a, const connection_listener_ref_t&) override {
    calls.push_back("add " + std::to_string(a.thread_id));
  }
  void remove_listener(const rpc_address_t&) override { calls.push_back("remove"); }
  void set_listeners(const connection_listener_map_t& m) override {
    calls.push_back("set " + std::to_string(m.entries.size()));
  }
  void close(bool now) override { calls.push_back(now ? "close now" : "close request"); }
  void reject_close() override { calls.push_back("reject"); }
  std::vector<std::string> calls;
};

class fake_listener_t final : public test::fake_proxy_t<i_tqnet_connection_listener_t> {
 public:
  void tqnet_connection_closed(const std::uint64_t&, std::int32_t) override {}
  void tqnet_connection_receive(const std::uint64_t&, const base::auto_blob_t&) override {}
  void tqnet_connection_rpc_address_logout(const rpc_address_logout_t&) override {}
};

class fake_service_listener_t final : public test::fake_proxy_t<i_tqnet_service_listener_t> {
 public:
  void tqnet_disconnected() override { events.push_back(0); }
  void tqnet_connected(const std::uint64_t& id) override { events.push_back(id); }
  std::vector<std::uint64_t> events;
};

struct timers_t {
  std::uint64_t next = 100;
  std::function<std::uint64_t()> starter() {
    return [this] { return next++; };
  }
};

TEST(service_core, tie_break_keeps_the_connection_dialled_by_the_smaller_id) {
  service_core_t core;
  core.registration_changed(true, 5);
  EXPECT_TRUE(core.accept_hello(9));  // nothing crosses
  ASSERT_TRUE(core.begin_dial(9));
  EXPECT_FALSE(core.begin_dial(9));
  EXPECT_FALSE(core.accept_hello(9));  // both dial: 9 is larger, ours survives
  ASSERT_TRUE(core.begin_dial(3));
  EXPECT_TRUE(core.accept_hello(3));  // 3 is smaller: its dial survives
  EXPECT_TRUE(core.must_wait(3));

  base::auto_acquire_t<fake_connection_t> first(new fake_connection_t());
  base::auto_acquire_t<fake_connection_t> second(new fake_connection_t());
  EXPECT_TRUE(core.register_connection(3, first));
  EXPECT_FALSE(core.is_dialing(3));
  EXPECT_EQ(first->calls, (std::vector<std::string>{"set 0"}));
  EXPECT_FALSE(core.register_connection(3, second));
  EXPECT_EQ(second->calls, (std::vector<std::string>{"close now"}));
  EXPECT_EQ(core.table().at(3).connection, first);
  EXPECT_FALSE(core.accept_hello(9));
  core.dial_failed(9);
  EXPECT_FALSE(core.must_wait(9));
}

TEST(service_core, release_delay_close_negotiation_and_expiry) {
  service_core_t core;
  timers_t timers;
  core.registration_changed(true, 1);
  base::auto_acquire_t<fake_connection_t> c(new fake_connection_t());
  ASSERT_TRUE(core.register_connection(7, c));
  const rpc_address_t a{1, 0, 0, 0};
  const rpc_address_t b{2, 0, 0, 0};
  connection_listener_ref_t la(new fake_listener_t());
  connection_listener_ref_t lb(new fake_listener_t());
  EXPECT_EQ(core.add_user(7, a, la), c);
  EXPECT_EQ(core.add_user(7, a, la), c);  // once per address
  core.add_user(7, b, lb);
  EXPECT_FALSE(core.add_user(8, a, la));

  core.release(7, a, timers.starter());
  EXPECT_EQ(core.release_timer_count(), 0u);  // b still uses it
  core.release(7, b, timers.starter());
  ASSERT_EQ(core.release_timer_count(), 1u);
  // Acquired again within the delay: the expiry finds a user.
  core.add_user(7, a, la);
  core.on_timer(100);
  EXPECT_FALSE(core.is_closing(7));
  EXPECT_FALSE(core.is_connection_expired(7));
  core.on_timer(100);  // no longer known: an error line only

  core.release(7, a, timers.starter());
  core.on_timer(101);
  EXPECT_TRUE(core.is_closing(7));
  EXPECT_TRUE(core.is_connection_expired(7));
  EXPECT_TRUE(core.must_wait(7));
  // The peer refuses (reject_close or traffic): usable again.
  core.close_cancelled(7);
  EXPECT_FALSE(core.must_wait(7));

  // The peer asks to close: refused while in use, granted when idle.
  core.add_user(7, b, lb);
  core.peer_close_request(7);
  core.release(7, b, timers.starter());
  core.peer_close_request(7);
  EXPECT_FALSE(core.has_entry(7));
  EXPECT_TRUE(core.is_connection_expired(7));
  core.peer_close_request(7);  // no entry: an error line
  EXPECT_EQ(c->calls, (std::vector<std::string>{"set 0", "add 1", "add 2", "add 1", "close request",
                                                "add 2", "reject", "close now"}));
}

TEST(service_core, clients_registration_and_logout_sweep) {
  service_core_t core;
  timers_t timers;
  base::auto_acquire_t<fake_connection_t> c(new fake_connection_t());
  ASSERT_TRUE(core.register_connection(7, c));
  base::auto_acquire_t<fake_service_listener_t> s1(new fake_service_listener_t());
  base::auto_acquire_t<fake_service_listener_t> s2(new fake_service_listener_t());
  base::auto_acquire_t<fake_listener_t> l1(new fake_listener_t());
  base::auto_acquire_t<fake_listener_t> l2(new fake_listener_t());
  const rpc_address_t client{4, 5, 0, 0};
  EXPECT_EQ(core.register_client(client, s1, l1), 0u);  // offline: 0
  core.register_client(client, s2, l2);                 // the first listeners stay
  EXPECT_EQ(c->calls, (std::vector<std::string>{"set 0", "add 4", "add 4"}));
  core.registration_changed(true, 0x33);
  core.registration_changed(false, 0);
  EXPECT_EQ(s1->events, (std::vector<std::uint64_t>{0x33, 0}));
  EXPECT_TRUE(s2->events.empty());

  // A quit with clients waits for them.
  EXPECT_FALSE(core.quit_event());
  core.add_user(7, client, l1);
  s1->connected = false;  // the client's apartment went
  l1->connected = false;
  EXPECT_TRUE(core.address_logout_sweep(timers.starter()));  // the last client: quit
  EXPECT_EQ(core.release_timer_count(), 1u);                 // its use ended like a release
  EXPECT_TRUE(core.table().at(7).users.empty());
  EXPECT_EQ(core.client_count(), 0u);
  c->connected = false;  // the connection's fiber ended
  core.address_logout_sweep(timers.starter());
  EXPECT_FALSE(core.has_entry(7));

  service_core_t idle;
  EXPECT_TRUE(idle.quit_event());
}

TEST(service_core, storage_for_peers_and_stop) {
  service_core_t core;
  core.registration_changed(true, 0x44);
  storage_entry_t entry{{{1, 2, 3, 0}, {5, 6}, 0x10, 0}, {}};
  EXPECT_TRUE(core.storage().set({1, 1}, entry));
  EXPECT_EQ(core.storage_reference({1, 1}).owner.network_id, 0x44u);
  EXPECT_EQ(core.storage_reference({2, 2}), quiver::object_ref_t{});
  base::auto_acquire_t<fake_connection_t> c(new fake_connection_t());
  core.register_connection(7, c);
  EXPECT_EQ(core.connection_info(7).route, 0);  // no socket information
  core.stop();
  EXPECT_FALSE(core.has_entry(7));
  EXPECT_EQ(core.storage().size(), 0u);
  EXPECT_EQ(c->calls.back(), "close now");
}

}  // namespace
}  // namespace quiver_impl

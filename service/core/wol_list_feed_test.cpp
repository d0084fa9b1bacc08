#include "service/core/wol_list_feed.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "netservices/discovery/discovery_engine.h"

namespace app {
namespace {

// Keeps what the core hands the Wake-on-LAN service.
class posted_wol_t : public i_wol_host_t {
 public:
  void relay_up() override {}
  void post_request(const tqnet::packet_ref_t&, const fiber::fiber_ref_t&) override {}
  void post(const fiber::msg_ref_t& msg) override { posted.push_back(msg); }
  std::vector<fiber::msg_ref_t> posted;
};

discovery_host_list_t hosts_of(std::initializer_list<std::uint32_t> ids) {
  discovery_host_list_t list;
  for (const std::uint32_t id : ids) {
    discovery_host_t host;
    host.roster_item.client_id = id;
    list.append(host);
  }
  return list;
}

std::vector<std::uint32_t> ids_of(const fiber::msg_ref_t& msg) {
  std::vector<std::uint32_t> ids;
  if (auto* list = fiber::msg_cast<discovery_engine_t::list_updated_msg_t>(msg)) {
    for (const discovery_host_t& host : list->hosts.hosts()) ids.push_back(host.client_id());
  }
  return ids;
}

class wol_list_feed_test : public ::testing::Test {
 protected:
  // Another value than each row's, so that every row's write is a change.
  wol_list_feed_test() {
    for (const std::int32_t location :
         {config::config_location_defaults, config::config_location_system}) {
      provider_.add_layer(location, std::make_unique<config_test::memory_layer_t>());
    }
    provider_.set(config::config_location_defaults, wol_list_feed_t::key_auto_add, "3");
  }
  void set_auto_add(const char* value) {
    provider_.set(config::config_location_system, wol_list_feed_t::key_auto_add, value);
  }

  config::config_provider_t provider_;
  posted_wol_t wol_;
  discovery_host_list_t hosts_ = hosts_of({11, 22});
};

// A change to 1 hands the Wake-on-LAN service a copy of the discovery's
// list, taken at the change; any other value, or a missing party, nothing.
TEST_F(wol_list_feed_test, a_change_to_one_posts_the_current_list_when_both_services_exist) {
  struct row_t {
    const char* what;
    const char* value;
    bool wol;
    bool discovery;
    bool posts;
  };
  const row_t rows[] = {
      {"both, 1", "1", true, true, true},
      {"both, 0", "0", true, true, false},
      {"both, 2", "2", true, true, false},
      {"both, unreadable", "many", true, true, false},
      {"no discovery", "1", true, false, false},
      {"no Wake-on-LAN service", "1", false, true, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    provider_.remove(wol_list_feed_t::key_auto_add);
    provider_.set(config::config_location_defaults, wol_list_feed_t::key_auto_add, "3");
    wol_.posted.clear();
    wol_list_feed_t feed_under_test(
        &provider_, [&]() -> i_wol_host_t* { return row.wol ? &wol_ : nullptr; },
        [&]() -> const discovery_host_list_t* { return row.discovery ? &hosts_ : nullptr; });
    set_auto_add(row.value);
    ASSERT_EQ(wol_.posted.size(), row.posts ? 1u : 0u);
    if (!row.posts) continue;
    EXPECT_EQ(ids_of(wol_.posted[0]), (std::vector<std::uint32_t>{11, 22}));
    // A copy: the discovery's later changes are not the posted list's.
    hosts_.append(discovery_host_t());
    EXPECT_EQ(ids_of(wol_.posted[0]).size(), 2u);
    hosts_ = hosts_of({11, 22});
  }
}

// Every list the discovery reports goes on as it is, whatever the setting.
TEST_F(wol_list_feed_test, each_reported_list_goes_on_to_the_wake_on_lan_service) {
  set_auto_add("0");
  wol_list_feed_t with(
      &provider_, [this] { return static_cast<i_wol_host_t*>(&wol_); },
      []() -> const discovery_host_list_t* { return nullptr; });
  const fiber::msg_ref_t msg(new discovery_engine_t::list_updated_msg_t(hosts_of({5})));
  with.on_list_updated(msg);
  ASSERT_EQ(wol_.posted.size(), 1u);
  EXPECT_EQ(wol_.posted[0].get(), msg.get());

  wol_list_feed_t without(
      &provider_, []() -> i_wol_host_t* { return nullptr; },
      []() -> const discovery_host_list_t* { return nullptr; });
  without.on_list_updated(msg);
  EXPECT_EQ(wol_.posted.size(), 1u);
}

}  // namespace
}  // namespace app

#include "app/client/wol_group_sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/client/service_link_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "config/network/tncl_config_provider.h"
#include "config/store/text_layer.h"

namespace app {
namespace {

std::unique_ptr<config::tncl_config_provider_t> group_provider(const std::string& group) {
  const std::string settings = "tq.wol.group_sync=" + group + "\n";
  auto provider = std::make_unique<config::tncl_config_provider_t>();
  provider->add_layer(1, std::make_unique<config::config_text_layer_t>(
                             settings.c_str(), static_cast<std::uint32_t>(settings.size())));
  return provider;
}

std::vector<std::uint32_t> first_ids(std::uint32_t n) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 1; id <= n; ++id) ids.push_back(id);
  return ids;
}

std::string joined(const std::vector<std::uint32_t>& ids) {
  std::string text;
  for (const std::uint32_t id : ids) text += (text.empty() ? "" : ";") + std::to_string(id);
  return text;
}

class hearer_t : public i_wol_group_listener_t {
 public:
  explicit hearer_t(std::vector<std::string>* order) : order_(order) {}
  void on_wol_group_reply(const wol_reply_packet_t& reply) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      lists_.push_back(reply.clients);
      order_->push_back(std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    }
    heard_.bump();
  }
  bool wait_for(int n) { return heard_.wait_for(n); }
  int heard() { return heard_.count(); }
  std::vector<std::vector<std::uint32_t>> lists() {
    std::lock_guard<std::mutex> guard(lock_);
    return lists_;
  }

 private:
  std::vector<std::string>* order_;
  std::mutex lock_;
  std::vector<std::vector<std::uint32_t>> lists_;
  base::test::counter_t heard_;
};

// One group-sync object on its own provider, attached to a link whose
// scripted service end records every request.
class wol_group_sync_test : public test::ipc_test_t {
 protected:
  void start(const std::string& group) {
    provider_ = group_provider(group);
    sync_ = std::make_unique<wol_group_sync_t>(provider_.get());
    end_ = std::make_unique<test::service_end_t>();
    link_ = std::make_unique<test::scripted_service_link_t>(
        prefix_, [this](ipc_endpoint_t& service) { end_->record<wol_request_packet_t>(service); },
        [this](ipc_endpoint_t& client) { sync_->attach(&client); });
  }
  void TearDown() override {
    link_.reset();
    sync_.reset();
    test::ipc_test_t::TearDown();
  }
  // The lists the service got, after a marker list that ends the wait.
  std::vector<std::vector<std::uint32_t>> sent() {
    EXPECT_TRUE(sync_->send({4242}));
    std::vector<std::vector<std::uint32_t>> lists;
    for (int n = 1; n <= 30; ++n) {
      if (!end_->wait_for(n)) break;
      auto* last = end_->at<wol_request_packet_t>(static_cast<std::size_t>(n - 1));
      if (last == nullptr) break;
      EXPECT_EQ(last->kind, 3);
      if (last->clients == std::vector<std::uint32_t>{4242}) return lists;
      lists.push_back(last->clients);
    }
    ADD_FAILURE() << "the marker never came";
    return lists;
  }

  std::unique_ptr<config::tncl_config_provider_t> provider_;
  std::unique_ptr<wol_group_sync_t> sync_;
  std::unique_ptr<test::service_end_t> end_;
  std::unique_ptr<test::scripted_service_link_t> link_;
};

TEST_F(wol_group_sync_test, an_entry_is_added_once_to_a_readable_group_of_at_most_25) {
  const struct {
    std::string group;
    std::uint32_t add;
    bool sends;
    std::vector<std::uint32_t> list;  // sent, or else read
  } rows[] = {
      {"", 7, true, {7}},        {"7;;9", 3, true, {7, 9, 3}},
      {"#10", 3, true, {16, 3}}, {"7;9", 9, false, {7, 9}},
      {"7;x;9", 3, false, {}},   {joined(first_ids(25)), 26, true, first_ids(25)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.group);
    start(row.group);
    EXPECT_TRUE(sync_->is_connected());
    EXPECT_EQ(sync_->add_entry(row.add), row.sends);
    const auto lists = sent();
    if (row.sends) {
      EXPECT_EQ(lists, std::vector<std::vector<std::uint32_t>>{row.list});
    } else {
      EXPECT_TRUE(lists.empty());
      EXPECT_EQ(sync_->entries(), row.list);
    }
    // The object reads the setting, not what it sent.
    EXPECT_EQ(sync_->contains(row.add), !row.sends && !row.list.empty());
    TearDown();
    SetUp();
  }
}

TEST_F(wol_group_sync_test, a_long_list_is_cut_to_25_and_nothing_goes_without_a_link) {
  start("1;2");
  EXPECT_TRUE(sync_->send(first_ids(30)));
  EXPECT_EQ(sent(), std::vector<std::vector<std::uint32_t>>{first_ids(25)});
  EXPECT_EQ(sync_->entries(), (std::vector<std::uint32_t>{1, 2}));

  auto provider = group_provider("1");
  wol_group_sync_t unattached(provider.get());
  EXPECT_FALSE(unattached.is_connected());
  EXPECT_FALSE(unattached.send({3}));
  EXPECT_FALSE(unattached.add_entry(3));
  EXPECT_TRUE(unattached.contains(1));
}

TEST_F(wol_group_sync_test, answers_reach_each_listener_once_in_order_until_removed) {
  start("");
  std::vector<std::string> order;
  hearer_t first(&order), second(&order), gone(&order);
  sync_->add_listener(&first);
  sync_->add_listener(&second);
  sync_->add_listener(&first);
  sync_->add_listener(&gone);
  sync_->remove_listener(&gone);
  const result_t success = result_t::from_result_code(result_success);
  ASSERT_TRUE(link_->service().send(wol_reply_packet_t(3, {1, 2, 3}, false, success)));
  ASSERT_TRUE(first.wait_for(1));
  ASSERT_TRUE(second.wait_for(1));

  sync_->remove_listener(&second);
  ASSERT_TRUE(link_->service().send(wol_reply_packet_t(3, {4}, false, success)));
  ASSERT_TRUE(first.wait_for(2));
  // Same thread, in order: once the second answer reached `first`, the first
  // answer went to nobody else.
  EXPECT_EQ(first.lists(), (std::vector<std::vector<std::uint32_t>>{{1, 2, 3}, {4}}));
  EXPECT_EQ(second.heard(), 1);
  EXPECT_EQ(gone.heard(), 0);
  const std::string a = std::to_string(reinterpret_cast<std::uintptr_t>(&first));
  const std::string b = std::to_string(reinterpret_cast<std::uintptr_t>(&second));
  EXPECT_EQ(order, (std::vector<std::string>{a, b, a}));
}

}  // namespace
}  // namespace app

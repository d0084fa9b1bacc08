// The account bridge: events from another thread reach the sheet's calls
// on the main thread in their order, a challenge's first step picks the
// call, and nothing reaches a sheet whose bridge has gone.

#include "ui/settings/account_bridge.h"

#include <QCoreApplication>
#include <QTest>
#include <thread>

#include "ui/settings/settings_test_util.h"

namespace ui {
namespace {

class account_bridge_test : public testing::settings_store_test {
 protected:
  app::user_action_ref_t challenge(uint8_t type) {
    app::user_action_ref_t action(new app::user_action_request_t);
    account::login_entry_t entry;
    entry.type = type;
    entry.second_text = "https://idp.example.invalid/a";
    entry.third_text = "token";
    action->steps.push_back(entry);
    return action;
  }
};

TEST_F(account_bridge_test, events_of_another_thread_arrive_on_the_main_thread_in_order) {
  app::account_client_t client(&store_);
  std::vector<std::string> heard;
  const std::thread::id main = std::this_thread::get_id();
  bool all_on_main = true;
  auto note = [&](const std::string& line) {
    all_on_main = all_on_main && std::this_thread::get_id() == main;
    heard.push_back(line);
  };
  account_events_t events;
  events.login = [&](const result_t& r) { note("login " + std::to_string(r.code)); };
  events.logout = [&](const result_t& r) { note("logout " + std::to_string(r.code)); };
  events.web_login = [&](const QString& url, const QString&) { note("web " + url.toStdString()); };
  events.code_asked = [&] { note("code"); };
  auto bridge =
      std::make_unique<account_bridge_t>([&client] { return &client; }, std::move(events));
  EXPECT_NE(bridge->id(), 0u);
  std::thread([&] {
    bridge->on_login({1, 32}, base::string_t());
    bridge->on_user_action(challenge(2));
    bridge->on_user_action(challenge(1));
    bridge->on_user_action(challenge(9));
    bridge->on_user_action(app::user_action_ref_t(new app::user_action_request_t));
    bridge->on_logout({1, 1}, base::string_t());
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 4; }, 5000));
  EXPECT_EQ(heard, (std::vector<std::string>{"login 32", "code",
                                             "web https://idp.example.invalid/a", "logout 1"}));
  EXPECT_TRUE(all_on_main);
  // Posted, then gone: dropped.
  bridge->on_login({1, 1}, base::string_t());
  bridge.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(heard.size(), 4u);
}

TEST_F(account_bridge_test, without_an_account_client_it_stays_unregistered) {
  account_bridge_t bridge(nullptr, account_events_t());
  EXPECT_EQ(bridge.id(), 0u);
  account_bridge_t none([]() -> app::account_client_t* { return nullptr; }, account_events_t());
  EXPECT_EQ(none.id(), 0u);
}

TEST_F(account_bridge_test, a_client_gone_with_its_frontend_is_not_touched_at_the_end) {
  auto client = std::make_unique<app::account_client_t>(&store_);
  app::account_client_t* current = client.get();
  auto bridge =
      std::make_unique<account_bridge_t>([&current] { return current; }, account_events_t());
  ASSERT_NE(bridge->id(), 0u);
  // The frontend goes first, as at the program's end; the page outlives it.
  current = nullptr;
  client.reset();
  bridge.reset();
}

}  // namespace
}  // namespace ui

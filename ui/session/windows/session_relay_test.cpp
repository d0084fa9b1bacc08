#include "ui/session/windows/session_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/msg_loop.h"
#include "ui/session/windows/fake_session_test_util.h"

namespace {

class session_relay_test : public ::testing::Test {
 protected:
  void SetUp() override { loop.start("relay_test"); }
  void TearDown() override {
    session.let_go();
    on_loop([this] { relay.detach(); });
    loop.stop();
  }
  void on_loop(std::function<void()> work) { loop.send(base::ret_method_t<void>(std::move(work))); }
  bool wait_for_calls(std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
      if (session.calls().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  base::msg_loop_t loop;
  ui::testing::fake_session_t session;
  ui::session_relay_t relay;
};

TEST_F(session_relay_test, answers_and_input_reach_the_session_on_its_thread_in_order) {
  relay.password_entered("x", 1);  // nothing attached yet: dropped
  on_loop([this] { relay.attach(&session, &session, &loop); });
  EXPECT_TRUE(relay.sends_characters());
  EXPECT_TRUE(relay.peer_has_keyboard2());
  EXPECT_EQ(relay.panel_title(), "title");
  relay.pointer_event(1, 10, 20, 0);
  relay.password_entered("secret", 1);
  app::key_event_t key;
  key.key = 38;
  EXPECT_TRUE(relay.key_event(key, false));
  relay.two_factor_code_entered("123456");
  relay.request_elevation(true, "admin", "pw");
  relay.switch_sides();
  relay.request_restart(3, "root", "pw");
  relay.support_request_answered(true);
  relay.close(false, true);
  ASSERT_TRUE(wait_for_calls(9));
  const std::vector<std::string> expected = {
      "pointer 1 10,20", "password secret 1", "key 38",    "code 123456", "elevation 1 admin pw",
      "switch sides",    "restart 3 root pw", "support 1", "close 11"};
  EXPECT_EQ(session.calls(), expected);
  EXPECT_NE(session.thread(), std::this_thread::get_id());
}

TEST_F(session_relay_test, a_busy_session_never_holds_up_the_caller_and_a_detach_drops_the_rest) {
  on_loop([this] { relay.attach(&session, &session, &loop); });
  session.hold_keys();
  app::key_event_t key;
  key.key = 1;
  relay.key_event(key, false);
  ASSERT_TRUE(wait_for_calls(1));
  // The session's thread is stuck in the key: these return at once.
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) relay.pointer_event(0, 1, 1, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  // What the session thread refreshes after each call shows in the answers.
  session.characters.store(false);
  // The detach drops the queued moves at once, then waits for the key.
  std::thread detacher([this] { relay.detach(); });
  for (int i = 0; i < 1000 && loop.queued_count() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  session.let_go();
  detacher.join();
  EXPECT_FALSE(relay.sends_characters());
  relay.pointer_event(2, 1, 1, 0);
  on_loop([] {});
  EXPECT_EQ(session.calls(), std::vector<std::string>{"key 1"});
}

}  // namespace

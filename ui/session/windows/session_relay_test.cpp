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

namespace {

// Records what reaches it and on which thread; a held key keeps the
// session's thread busy until it is let go.
class recording_session_t final : public app::panel_listener_t, public app::i_session_input_t {
 public:
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_;
  }
  void hold_keys() { held_.store(true); }
  void let_go() {
    std::lock_guard<std::mutex> guard(lock_);
    held_.store(false);
    changed_.notify_all();
  }
  std::atomic<bool> characters{true};

  void close(bool a, bool b) override { note("close " + std::to_string(a) + std::to_string(b)); }
  void password_entered(const base::string_t& password, std::uint32_t value) override {
    note(std::string("password ") + password.c_str() + " " + std::to_string(value));
  }
  void two_factor_code_entered(const base::string_t& code) override {
    note(std::string("code ") + code.c_str());
  }
  void reconnect() override { note("reconnect"); }
  base::string_t panel_title() override { return "title"; }
  void wake_on_lan() override {}
  void on_panel_event(std::int32_t) override {}
  void set_panel_flag(std::uint8_t) override {}
  void restart_acknowledged(bool) override {}

  bool peer_has_keyboard2() override { return true; }
  bool peer_has_unicode_keys() override { return false; }
  bool sends_characters() override { return characters.load(); }
  void pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                     std::int16_t) override {
    note("pointer " + std::to_string(buttons) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void relative_pointer_event(std::uint32_t, std::int32_t, std::int32_t, std::int16_t) override {}
  bool key_event(const app::key_event_t& event, bool) override {
    note("key " + std::to_string(event.key));
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [this] { return !held_.load(); });
    return true;
  }
  void mobile_key_event(const app::key_event_t&) override {}
  bool text_input(const base::string_t&) override { return true; }
  void layout_changed() override {}
  void motion_input(const app::extended_pointer_packet_t&) override {}
  void set_input_capture(bool, bool) override {}

 private:
  void note(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(line);
    thread_ = std::this_thread::get_id();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<bool> held_{false};
  std::vector<std::string> calls_;
  std::thread::id thread_;
};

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
  recording_session_t session;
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
  relay.close(false, true);
  ASSERT_TRUE(wait_for_calls(5));
  const std::vector<std::string> expected = {"pointer 1 10,20", "password secret 1", "key 38",
                                             "code 123456", "close 11"};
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

#include "channels/chat/chat_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/msg_loop.h"
#include "channels/chat/chat_test_util.h"

namespace app {
namespace {

class host_t : public i_chat_session_host_t {
 public:
  user_identity_t remote_identity() override { return identity; }
  std::uint64_t duration_us() override { return 3723000000ULL; }
  base::string_t first_vpn_address() override { return "10.0.0.1"; }
  base::string_t second_vpn_address() override { return "10.0.0.2"; }
  user_identity_t identity;
};

class sender_t : public i_chat_sender_t {
 public:
  void send(const base::string_t& text) override { sent.push_back(text.c_str()); }
  std::vector<std::string> sent;
};

class listener_t : public i_chat_listener_t {
 public:
  void on_message(const chat_message_t& message) override {
    events.push_back(std::string(message.sender.c_str()) + "|" + message.text.c_str());
  }
  void on_peer_message() override { events.push_back("peer"); }
  void on_detached() override { events.push_back("detached"); }
  std::vector<std::string> events;
};

class chat_session_test_t : public ::testing::Test {
 protected:
  chat_session_test_t() {
    host_.identity.client_id = 123;
    host_.identity.display_name = "Bob";
  }
  std::unique_ptr<chat_session_t> make(
      std::function<bool()> on_main = [] { return true; }, base::i_msg_loop_t* loop = nullptr) {
    auto chat = std::make_unique<chat_session_t>(&texts_, loop ? loop : &loop_, on_main, &settings_,
                                                 &sender_);
    chat->set_session(&host_);
    return chat;
  }

  test::chat_settings_t settings_;
  test::chat_texts_t texts_;
  host_t host_;
  sender_t sender_;
  base::msg_loop_t loop_;
};

TEST_F(chat_session_test_t, both_directions_reach_listeners_and_the_log) {
  listener_t ui;  // outlives the chat, which tells it of the end
  auto chat = make();
  chat->add_listener(&ui);
  chat->on_message_received("hi");
  chat->send_message("hello");
  chat->send_message("");
  EXPECT_EQ(sender_.sent, std::vector<std::string>{"hello"});
  EXPECT_EQ(ui.events, (std::vector<std::string>{"Bob|hi", "peer", "Me|hello"}));
  EXPECT_STREQ(chat->log().transcript().c_str(), "Bob: hi\nMe: hello");
  ASSERT_EQ(chat->messages().size(), 2u);
  EXPECT_EQ(chat->messages()[0]->flag, 1);
  EXPECT_EQ(chat->messages()[1]->flag, 0);
  EXPECT_EQ(chat->messages()[0]->time.length(), 5u);
}

TEST_F(chat_session_test_t, sender_names_of_the_peer) {
  struct case_t {
    std::uint32_t id;
    const char* display;
    const char* alias;
    const char* shown;  // null: dropped
  };
  const case_t cases[] = {
      {123, "Bob", "bob", "Bob"},
      {123, "", "bob", "bob"},
      {123, "", "", "123"},
      {0, "", "", nullptr},
  };
  for (const case_t& c : cases) {
    host_.identity.client_id = c.id;
    host_.identity.display_name = c.display;
    host_.identity.alias = c.alias;
    auto chat = make();
    chat->on_message_received("x");
    if (c.shown == nullptr) {
      EXPECT_TRUE(chat->messages().empty());
      continue;
    }
    ASSERT_EQ(chat->messages().size(), 1u);
    EXPECT_STREQ(chat->messages()[0]->sender.c_str(), c.shown);
  }
}

TEST_F(chat_session_test_t, status_lines_by_kind) {
  struct case_t {
    std::int32_t kind;
    const char* text;  // null: nothing added
    std::int32_t icon;
  };
  const case_t cases[] = {
      {5, "<tq.status.chat.session.request.sent>", 1},
      {8, "<tq.status.chat.session.request.rejected>", 3},
      {10, "<tq.status.chat.session.closed> (01:02:03)", 2},
      {14, "VPN 10.0.0.1 - 10.0.0.2 %d%%", 5},
      {15, "<tq.status.chat.vpn.stopped>", 6},
      {0, nullptr, 0},
      {11, nullptr, 0},
  };
  for (const case_t& c : cases) {
    auto chat = make();
    chat->add_status_message(c.kind, 9, "sys", 1);
    if (c.text == nullptr) {
      EXPECT_TRUE(chat->messages().empty()) << c.kind;
      continue;
    }
    ASSERT_EQ(chat->messages().size(), 1u) << c.kind;
    EXPECT_STREQ(chat->messages()[0]->text.c_str(), c.text);
    EXPECT_EQ(chat->messages()[0]->icon, c.icon);
    EXPECT_TRUE(chat->log().transcript().empty());
  }
  auto without_session = make();
  without_session->set_session(nullptr);
  without_session->add_status_message(chat_closed, 9, "sys", 1);
  EXPECT_TRUE(without_session->messages().empty());
}

TEST_F(chat_session_test_t, late_listener_gets_history_and_detach_notices) {
  listener_t late;
  listener_t stays;
  {
    auto chat = make();
    for (const char* text : {"a", "b", "c"}) chat->on_message_received(text);
    chat->add_listener(&late);
    EXPECT_EQ(late.events, (std::vector<std::string>{"Bob|a", "Bob|b", "Bob|c"}));
    chat->remove_listener(&late);
    chat->add_listener(&stays);
  }
  EXPECT_EQ(late.events.back(), "detached");
  EXPECT_EQ(stays.events.back(), "detached");
}

TEST_F(chat_session_test_t, calls_off_the_main_thread_are_posted_and_dropped_when_detached) {
  loop_.start("chat_main");
  auto chat = make([this] { return loop_.is_loop_thread(); });
  chat->attach();
  chat->on_message_received("posted");
  // The send waits for the posted call before it.
  size_t count = 0;
  loop_.send(base::ret_method_t<void>([&] { count = chat->messages().size(); }));
  EXPECT_EQ(count, 1u);
  chat->detach();
  chat->on_message_received("dropped");
  loop_.send(base::ret_method_t<void>([&] { count = chat->messages().size(); }));
  EXPECT_EQ(count, 1u);
  chat.reset();
  loop_.stop();
}

}  // namespace
}  // namespace app

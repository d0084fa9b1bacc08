#include "ui/session/windows/session_chat_window.h"

#include <gtest/gtest.h>

#include <QToolButton>
#include <atomic>
#include <thread>

#include "base/threading/msg_loop.h"
#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/session/windows/fake_chat_test_util.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/frontend_window.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::run_events_until;

// A session in a window whose chat runs on the session's own thread, as
// the frontend's sessions do.
class session_chat_window_test : public ::testing::Test {
 protected:
  void SetUp() override {
    control.start("chat_window_test");
    control.send(base::ret_method_t<void>([this] { control_thread = std::this_thread::get_id(); }));
    host.remote.client_id = 777;
    host.remote.alias = "ann";
    controller.identity_ = host.remote;
    chat = ui::testing::make_test_chat(texts, control, control_thread, settings, host);
    controller.chat_ = chat.get();
    controller.sender_ = &host;
    window.set_session_toolbar(new ui::session_toolbar_t(texts, numbers, [] {
      return ui::toolbar_switches_t{true, true, true, true, true};
    }));
  }
  void TearDown() override {
    if (held) end_session();
    control.stop();
  }
  void on_control(std::function<void()> work) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
      control.send(base::ret_method_t<void>(work));
      done = true;
    });
    EXPECT_TRUE(run_events_until([&] { return done.load(); }));
    caller.join();
  }
  void start_session() {
    held = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
    on_control([&] {
      held->attach({&session, &session, &control, nullptr, {}, &controller, {}, {}, {}});
    });
  }
  // As the frontend ends a session: the window lets go, the session's chat
  // goes on its thread, then the window's hold from another thread.
  void end_session() {
    on_control([&] { held->detach(); });
    on_control([&] { chat.reset(); });
    std::atomic<bool> gone{false};
    std::thread ender([&] {
      held.reset();
      gone = true;
    });
    ASSERT_TRUE(run_events_until([&] { return gone.load(); }));
    ender.join();
  }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const ui::chat_line_t& line : held->chat().view().table()->lines())
      out.push_back(std::to_string(line.user_type) + ":" + line.message.toStdString());
    return out;
  }

  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t main_loop{queue};
  ui::main_queue_pump_t pump{queue};
  base::msg_loop_t control;
  std::atomic<std::thread::id> control_thread{};
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::session_activity_t activity{nullptr};
  ui::panel_context_t context{&queue, &main_loop, &texts, &activity};
  ui::toolbar_numbers_t numbers;
  ui::window_controller_t window{queue, texts, grab};
  ui::testing::chat_host_t host;
  ui::testing::no_chat_log_settings_t settings;
  ui::testing::fake_controller_t controller;
  ui::testing::fake_session_t session;
  std::unique_ptr<app::chat_session_t> chat;
  std::unique_ptr<ui::frontend_window_t> held;
};

TEST_F(session_chat_window_test, the_toolbar_chat_button_opens_the_chat_of_the_session) {
  start_session();
  ASSERT_TRUE(run_events_until([&] { return held->chat().bridge().joined(); }));
  std::vector<std::string> peer_lines;
  held->chat().set_peer_line_handler(
      [&](const QString& text) { peer_lines.push_back(text.toStdString()); });
  int shows = 0;
  held->chat().set_shown_handler([&] { ++shows; });
  ui::session_toolbar_t& toolbar = *window.session_toolbar();
  QToolButton* button = toolbar.button("ChatButton");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(run_events_until([&] { return button->isEnabled(); }));

  // A peer's line while the chat window is shut: shown there, the toolbar
  // marks it and the window's owner hears of it.
  on_control([&] { chat->on_message_received("hello"); });
  ASSERT_TRUE(run_events_until([&] { return shown().size() == 1; }));
  EXPECT_EQ(shown(), std::vector<std::string>{"1:hello"});
  EXPECT_EQ(toolbar.chat_image().toStdString(), "chat_message");
  EXPECT_EQ(peer_lines, std::vector<std::string>{"hello"});
  EXPECT_EQ(held->chat().view().windowTitle().toStdString(), "ann");

  button->click();
  EXPECT_TRUE(held->chat().view().isVisible());
  EXPECT_TRUE(held->chat().view().field()->isEnabled());
  EXPECT_EQ(toolbar.chat_image().toStdString(), "chat");
  EXPECT_EQ(shows, 1);

  // The user's answer goes through the session's chat to the peer and
  // comes back as the local user's line.
  held->chat().view().field()->setText("hi ann");
  held->chat().view().send_message();
  EXPECT_TRUE(run_events_until([&] { return shown().size() == 2; }));
  EXPECT_EQ(host.sent_lines(), std::vector<std::string>{"hi ann"});
  EXPECT_EQ(shown().back(), "0:hi ann");
  EXPECT_EQ(held->chat().bridge().joins(), 1);
}

TEST_F(session_chat_window_test, a_closed_session_chat_opens_read_only_and_an_ended_one_is_left) {
  controller.state_ = 6;
  start_session();
  ASSERT_TRUE(run_events_until([&] { return held->chat().bridge().joined(); }));
  window.session_toolbar()->button("ChatButton")->click();
  EXPECT_TRUE(held->chat().view().isVisible());
  EXPECT_FALSE(held->chat().view().field()->isEnabled());
  on_control([&] { held->detach(); });
  EXPECT_FALSE(held->chat().bridge().joined());
  // The chat's lines after the detach reach nobody.
  on_control([&] { chat->on_message_received("late"); });
  EXPECT_TRUE(run_events_until([&] { return main_loop.queued_count() == 0; }));
  EXPECT_TRUE(shown().empty());
}

}  // namespace

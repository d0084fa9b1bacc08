#include "ui/session/windows/frontend_window.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <fstream>
#include <thread>

#include "base/dispatch/main_queue_executor.h"
#include "base/files/temp_dir_test_util.h"
#include "base/threading/msg_loop.h"
#include "config/store/file_layer.h"
#include "imaging/remote/session_window.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::run_events_until;

class frontend_window_test : public ::testing::Test {
 protected:
  void SetUp() override { control.start("window_test"); }
  void TearDown() override { control.stop(); }
  // As the frontend does: on the session's thread while the main thread
  // runs its loop.
  void on_control(std::function<void()> work) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
      control.send(base::ret_method_t<void>(work));
      done = true;
    });
    EXPECT_TRUE(run_events_until([&] { return done.load(); }));
    caller.join();
  }
  // As the frontend ends a session: detached on its thread, then gone from
  // another.
  void end_session(std::unique_ptr<ui::frontend_window_t>& held) {
    on_control([&] { held->detach(); });
    std::atomic<bool> gone{false};
    std::thread ender([&] {
      held.reset();
      gone = true;
    });
    ASSERT_TRUE(run_events_until([&] { return gone.load(); }));
    ender.join();
  }

  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t main_loop{queue};
  ui::main_queue_pump_t pump{queue};
  base::msg_loop_t control;
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::session_activity_t activity{nullptr};
  ui::panel_context_t context{&queue, &main_loop, &texts, &activity};
  ui::window_controller_t window{queue, texts, grab};
};

TEST_F(frontend_window_test, closing_the_window_ends_its_session_on_the_session_thread) {
  ui::testing::fake_session_t session;
  auto held = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
  on_control([&] {
    held->attach({&session,
                  &session,
                  &control,
                  [](std::int32_t&, std::int32_t&) { return true; },
                  {},
                  nullptr,
                  {},
                  {},
                  {}});
  });
  ASSERT_TRUE(run_events_until([&] { return window.windowTitle() == "title"; }));
  EXPECT_EQ(activity.count(), 1u);
  window.show();
  window.close();
  on_control([] {});
  EXPECT_EQ(session.count("close"), 1);
  end_session(held);
  EXPECT_EQ(activity.count(), 0u);
  // The window stays for the next session, and a close now ends nothing.
  window.show();
  window.close();
  on_control([] {});
  EXPECT_EQ(session.count("close"), 1);
}

TEST_F(frontend_window_test, the_session_that_took_the_window_keeps_it_when_the_one_before_goes) {
  ui::testing::fake_session_t first_session;
  ui::testing::fake_session_t second_session;
  auto first = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
  auto second = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
  on_control([&] {
    first->attach(
        {&first_session, &first_session, &control, nullptr, nullptr, nullptr, {}, {}, {}});
    second->attach(
        {&second_session, &second_session, &control, nullptr, nullptr, nullptr, {}, {}, {}});
  });
  second->panel().show_dialog(1, {});
  ASSERT_NE(window.panel_view().dialog().button(ui::button_cancel), nullptr);
  // The first session ends: its panel no longer touches the window.
  std::atomic<bool> gone{false};
  std::thread ender([&] {
    control.send(base::ret_method_t<void>([&] { first->detach(); }));
    first.reset();
    gone = true;
  });
  ASSERT_TRUE(run_events_until([&] { return gone.load(); }));
  ender.join();
  EXPECT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::dialog);
  EXPECT_NE(window.panel_view().dialog().button(ui::button_cancel), nullptr);
  window.show();
  window.close();
  on_control([] {});
  EXPECT_EQ(first_session.count("close"), 0);
  EXPECT_EQ(second_session.count("close"), 1);
  std::atomic<bool> second_gone{false};
  std::thread second_ender([&] {
    control.send(base::ret_method_t<void>([&] { second->detach(); }));
    second.reset();
    second_gone = true;
  });
  ASSERT_TRUE(run_events_until([&] { return second_gone.load(); }));
  second_ender.join();
}

TEST_F(frontend_window_test, the_sessions_monitors_and_recording_reach_the_toolbar) {
  ui::toolbar_numbers_t numbers;
  window.set_session_toolbar(new ui::session_toolbar_t(texts, numbers, [] {
    return ui::toolbar_switches_t{true, true, true, true, true};
  }));
  ui::session_toolbar_t& toolbar = *window.session_toolbar();
  ui::testing::fake_session_t session;
  auto held = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
  // As the remote image announces the peer's monitors, on its own thread.
  on_control([&] {
    held->attach({&session, &session, &control, nullptr, {}, nullptr, {}, {}, {}});
    held->panel().show_content_state(imaging::content_state_remote_screen, 0, 0);
    held->panel().add_monitor_entry(0, "");
    held->panel().add_monitor_entry(1, "");
    held->panel().mark_monitor(1);
    held->panel().select_marked_monitor();
    held->panel().recording_indicator(true);
  });
  ASSERT_TRUE(run_events_until([&] {
    return toolbar.channel_buttons().size() == 2 && toolbar.channel_buttons()[1]->isChecked();
  }));
  EXPECT_TRUE(toolbar.status_cell().recording());
  // The user's choice is the panel's channel.
  toolbar.channel_buttons()[0]->click();
  EXPECT_EQ(held->panel().channel(), 0);
  EXPECT_TRUE(toolbar.channel_buttons()[0]->isChecked());
  end_session(held);
  EXPECT_TRUE(toolbar.channel_buttons().empty());
  EXPECT_FALSE(toolbar.status_cell().recording());
}

// The frontend's comment request as the dialog reaches it.
class comment_requests_t : public ui::i_session_requests_t {
 public:
  bool save_session_comment(std::uint64_t id, const base::string_t& text) override {
    comments.push_back(std::to_string(id) + " " + text.c_str());
    return true;
  }
  void add_open_session_listener(app::i_open_session_listener_t*) override {}
  void remove_open_session_listener(app::i_open_session_listener_t*) override {}
  bool request_open_sessions() override { return true; }
  bool close_open_session(std::uint64_t) override { return true; }
  std::vector<std::string> comments;
};

// Counts the close events the window gets.
class close_counter_t : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    closes += event->type() == QEvent::Close ? 1 : 0;
    return false;
  }
  int closes = 0;
};

// A session in a real window with the comment setting in a user.conf: the
// user closes it locally once its remote screen showed. The window stays
// hidden (the remote view's GL surface cannot paint offscreen), so its
// close() answers whether it let itself be closed.
class comment_on_close_test : public frontend_window_test {
 protected:
  void start(bool comments_on, bool remote_shown = true) {
    std::ofstream(dir.path() + "/user.conf")
        << "tq.ui.comment_session=" << (comments_on ? "true" : "false") << "\n";
    settings.add_layer(
        config::config_location_user,
        std::make_unique<config::config_file_layer_t>((dir.path() + "/user.conf").c_str(), false));
    ui::panel_context_t with_settings = context;
    with_settings.settings = &settings;
    with_settings.requests = &requests;
    held = std::make_unique<ui::frontend_window_t>(with_settings, &window, std::nullopt);
    on_control([&] {
      held->attach({&session, &session, &control, nullptr, {}, nullptr, {}, {}, {}});
    });
    window.installEventFilter(&counter);
    held->panel().set_session_id(42);
    if (!remote_shown) return;
    held->panel().show_content_state(imaging::content_state_remote_screen, 0, 0);
    ASSERT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::remote);
  }
  void end_session() { frontend_window_test::end_session(held); }
  ui::session_dialog_t* comment_dialog() {
    ui::session_dialog_t* shown = window.panel_view().dialog().current();
    return shown && shown->request().type == ui::dialog_comment ? shown : nullptr;
  }
  void answer(ui::session_dialog_t* dialog, const char* text) {
    dialog->comment_edit()->setPlainText(text);
    window.panel_view().dialog().button(ui::button_ok)->click();
  }

  base::test::temp_dir_t dir;
  config::config_provider_t settings;
  comment_requests_t requests;
  ui::testing::fake_session_t session;
  close_counter_t counter;
  std::unique_ptr<ui::frontend_window_t> held;
};

TEST_F(comment_on_close_test, closing_the_window_asks_for_a_comment_that_reaches_the_frontend) {
  start(true);
  // The window waits for the comment, which outlives the session.
  EXPECT_FALSE(window.close());
  on_control([] {});
  EXPECT_EQ(session.count("close"), 1u);
  end_session();
  ui::session_dialog_t* dialog = comment_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::dialog);
  answer(dialog, "all good");
  EXPECT_EQ(requests.comments, std::vector<std::string>{"42 all good"});
  // The answer closed the window, and nothing holds it open any more.
  EXPECT_EQ(counter.closes, 2);
  EXPECT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::none);
  EXPECT_TRUE(window.close());
  EXPECT_EQ(session.count("close"), 1u);
}

TEST_F(comment_on_close_test, disconnecting_asks_once_and_returns_to_the_empty_view) {
  ui::toolbar_numbers_t numbers;
  window.set_session_toolbar(new ui::session_toolbar_t(texts, numbers, [] {
    return ui::toolbar_switches_t{true, true, true, true, true};
  }));
  start(true);
  window.session_toolbar()->status_cell().disconnect_button().click();
  on_control([] {});
  EXPECT_EQ(session.count("close 11"), 1u);
  ui::session_dialog_t* dialog = comment_dialog();
  ASSERT_NE(dialog, nullptr);
  // The session's end does not replace the comment.
  held->panel().show_dialog(6, result_t::from_desk_rt_code(4));
  EXPECT_EQ(comment_dialog(), dialog);
  answer(dialog, "slow");
  EXPECT_EQ(requests.comments, std::vector<std::string>{"42 slow"});
  EXPECT_EQ(counter.closes, 0);
  EXPECT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::none);
  // One comment per session: a later close just closes.
  EXPECT_TRUE(window.close());
  EXPECT_EQ(requests.comments.size(), 1u);
  end_session();
  EXPECT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::none);
}

TEST_F(comment_on_close_test, with_comments_off_a_local_close_asks_for_none) {
  start(false);
  EXPECT_TRUE(window.close());
  on_control([] {});
  EXPECT_EQ(session.count("close"), 1u);
  EXPECT_EQ(comment_dialog(), nullptr);
  end_session();
  EXPECT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::none);
  EXPECT_TRUE(requests.comments.empty());
}

TEST_F(comment_on_close_test, a_session_closed_before_its_remote_screen_showed_asks_for_none) {
  start(true, false);
  held->panel().show_dialog(1, {});
  EXPECT_TRUE(window.close());
  on_control([] {});
  EXPECT_EQ(session.count("close"), 1u);
  end_session();
  EXPECT_TRUE(requests.comments.empty());
  EXPECT_EQ(comment_dialog(), nullptr);
}

}  // namespace

namespace {

TEST_F(comment_on_close_test,
       the_waiting_dialog_opens_the_windows_chat_and_a_bad_recording_leaves) {
  ui::toolbar_numbers_t numbers;
  auto* toolbar = new ui::session_toolbar_t(texts, numbers, [] {
    return ui::toolbar_switches_t{true, true, true, true, true};
  });
  window.set_session_toolbar(toolbar, [] {
    return ui::toolbar_switches_t{true, true, true, true, true};
  });
  start(false, false);
  // Waiting for the peer to accept: the dialog has the chat button of the
  // window's chat. (Its click shows the window, which this test keeps
  // hidden.)
  held->panel().show_dialog(5, {});
  ui::session_dialog_t* waiting = window.panel_view().dialog().current();
  ASSERT_NE(waiting, nullptr);
  EXPECT_FALSE(waiting->chat_button()->isHidden());
  EXPECT_TRUE(waiting->chat_button()->isEnabled());
  // A line the peer wrote shows on the dialog's chat button, not behind it.
  held->chat().object().update_chat_button_state(true);
  EXPECT_EQ(waiting->chat_image(), "chat_message");
  held->chat().object().update_chat_button_state(false);
  EXPECT_EQ(waiting->chat_image(), "chat");
  // Each of the three playback errors takes the window back to its
  // connection panel.
  for (std::uint32_t code : {15u, 16u, 17u}) {
    held->panel().show_content_state(imaging::content_state_remote_screen, 0, 0);
    ASSERT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::remote);
    held->panel().show_dialog(6, result_t::from_desk_rt_code(code));
    // The error shows over the connection panel, not over the recording.
    EXPECT_TRUE(window.panel_view().stack().below().empty()) << code;
  }
  end_session();
}

}  // namespace

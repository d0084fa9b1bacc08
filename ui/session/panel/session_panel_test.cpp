#include "ui/session/panel/session_panel.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/dispatch/main_queue_executor.h"
#include "base/logging/log_test_util.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::content_mode_t;
using ui::testing::run_events_until;

class session_panel_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queue.is_queue_thread());
    listener.title = "Peer 123";
    view.show();
    panel = std::make_unique<ui::session_panel_t>(
        ui::panel_context_t{&queue, &executor, &texts, &activity}, &view);
    panel->attach(&listener);
    panel->set_probe([this](const std::string& action) {
      if (!queue.is_queue_thread()) off_main = true;
      actions.push_back(action);
    });
  }

  void press(std::uint32_t kind) {
    QPushButton* button = view.dialog().button(kind);
    ASSERT_NE(button, nullptr) << kind;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Runs `call` on a thread of its own while the main thread keeps Qt's loop
  // (and with it the main queue) going.
  void from_other_thread(const std::function<void()>& call) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      call();
      done = true;
    });
    EXPECT_TRUE(run_events_until([&] { return done.load(); }));
    worker.join();
  }

  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t executor{queue};
  ui::main_queue_pump_t pump{queue};
  ui::testing::table_texts_t texts{
      {{"tq.dlg.closed.file_transfer_not_supported.title", "The session ended"}}};
  ui::session_activity_t activity{nullptr};
  ui::panel_view_t view{texts};
  ui::testing::fake_session_t listener;
  std::vector<std::string> actions;
  bool off_main = false;
  std::unique_ptr<ui::session_panel_t> panel;
};

TEST_F(session_panel_test, calls_of_two_threads_reach_the_main_thread_in_each_threads_order) {
  auto post = [&](std::uint32_t permission) {
    for (std::uint32_t i = 0; i < 100; ++i) {
      panel->permission_changed(permission, app::permission_state_t(i));
    }
  };
  std::thread a(post, 1);
  std::thread b(post, 2);
  a.join();
  b.join();
  ASSERT_TRUE(run_events_until([&] { return actions.size() == 200; }));
  EXPECT_FALSE(off_main);
  std::uint32_t next[3] = {0, 0, 0};
  for (const std::string& action : actions) {
    unsigned permission = 0;
    unsigned bits = 0;
    ASSERT_EQ(std::sscanf(action.c_str(), "permission %u %u", &permission, &bits), 2) << action;
    ASSERT_TRUE(permission == 1 || permission == 2);
    EXPECT_EQ(bits, next[permission]++);
  }
  EXPECT_EQ(panel->permission(2)->value(), 99u);
}

TEST_F(session_panel_test, a_sent_dialog_has_shown_when_the_call_returns) {
  bool shown_on_return = false;
  from_other_thread([&] {
    panel->show_dialog(6, result_t::from_desk_rt_code(30));
    shown_on_return = panel->state_dialog() == 6;
  });
  EXPECT_TRUE(shown_on_return);
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::dialog);
  EXPECT_TRUE(view.dialog().text().startsWith(QStringLiteral("The session ended\n")));
  EXPECT_EQ(actions, std::vector<std::string>{"state 6"});
}

TEST_F(session_panel_test, the_same_state_and_result_shows_once_another_result_again) {
  panel->show_dialog(1, result_t::from_result_code(1));
  panel->show_dialog(1, result_t::from_result_code(1));
  panel->show_dialog(1, result_t::from_result_code(2));
  EXPECT_EQ(actions, (std::vector<std::string>{"state 1", "state 1"}));
}

TEST_F(session_panel_test, destroying_the_panel_drops_its_queued_calls) {
  std::thread poster([&] {
    for (std::uint32_t i = 0; i < 50; ++i) panel->show_error(2, 0);
  });
  poster.join();
  std::vector<std::string> seen;
  panel->set_probe([&](const std::string& action) { seen.push_back(action); });
  panel.reset();
  // Any call that survived would run here, on a freed panel.
  queue.run_pending();
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::none);
  EXPECT_TRUE(view.stack().below().empty());
}

TEST_F(session_panel_test, state_dialog_buttons_reach_the_session) {
  struct case_t {
    std::uint32_t button;
    result_t result;
    std::vector<std::string> calls;
    bool session_id_cleared;
  };
  const case_t cases[] = {
      {ui::button_close, result_t::from_tqnet_code(14), {"close 11"}, false},
      {ui::button_reconnect, result_t::from_desk_rt_code(27), {"reconnect"}, true},
  };
  for (const case_t& c : cases) {
    listener.clear();
    panel->set_session_id(77);
    panel->show_dialog(6, c.result);
    press(c.button);
    EXPECT_EQ(listener.calls(), c.calls) << c.button;
    EXPECT_EQ(panel->session_id(), c.session_id_cleared ? 0u : 77u) << c.button;
  }
  // OK on a notice clears the id and ends the session.
  listener.clear();
  panel->set_session_id(77);
  panel->show_dialog(4, {});
  press(ui::button_ok);
  EXPECT_EQ(listener.calls(), std::vector<std::string>{"close 11"});
  EXPECT_EQ(panel->session_id(), 0u);
}

TEST_F(session_panel_test, password_and_code_dialogs_answer_with_what_was_typed_or_end) {
  panel->ask_password(0, 1);
  ASSERT_TRUE(view.dialog().field()->isVisibleTo(&view));
  EXPECT_EQ(view.dialog().field()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(view.dialog().remember_box()->isChecked());
  QTest::keyClicks(view.dialog().field(), "s3cret");
  view.dialog().remember_box()->setChecked(false);
  press(ui::button_ok);
  panel->ask_password(0, 0);
  press(ui::button_cancel);
  panel->ask_two_factor_code();
  EXPECT_EQ(view.dialog().field()->echoMode(), QLineEdit::Normal);
  QTest::keyClicks(view.dialog().field(), "123456");
  QTest::keyClick(view.dialog().field(), Qt::Key_Return);
  EXPECT_EQ(listener.calls(),
            (std::vector<std::string>{"password s3cret 0", "close 11", "code 123456"}));
}

TEST_F(session_panel_test, a_given_password_answers_the_first_request_only) {
  panel->set_preset_password("from-stdin");
  panel->ask_password(0, 1);
  EXPECT_EQ(listener.calls(), std::vector<std::string>{"password from-stdin 1"});
  EXPECT_NE(view.stack().current_mode(), content_mode_t::dialog);
  panel->ask_password(0, 1);
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::dialog);
  EXPECT_EQ(listener.calls().size(), 1u);
}

TEST_F(session_panel_test, error_dialogs_stay_unless_access_was_denied_twice_in_a_row) {
  panel->set_channel(0);
  view.stack().push(content_mode_t::remote);
  panel->show_error(2, 0);
  panel->restore_content_view();
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::dialog);
  panel->show_error(2, 0);
  panel->restore_content_view();
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::remote);
  EXPECT_EQ(panel->error_dialog(), 0u);

  panel->show_error(5, 0);
  panel->restore_content_view();
  EXPECT_EQ(panel->error_dialog(), 5u);
  // OK leaves the dialog and goes one view further back, but never to the
  // empty view the window started with.
  press(ui::button_ok);
  EXPECT_EQ(panel->error_dialog(), 0u);
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::remote);
}

TEST_F(session_panel_test, the_first_image_dismisses_connecting_dialogs_but_keeps_notices) {
  const std::vector<std::int32_t> states = {9};
  const std::vector<std::int32_t> errors = {1, 2, 3, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17};
  panel->set_channel(0);
  view.stack().push(content_mode_t::remote);
  panel->show_dialog(9, {});
  panel->channel_lists(states, errors);
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::dialog);
  panel->show_dialog(3, {});
  panel->channel_lists(states, errors);
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::remote);
}

TEST_F(session_panel_test, one_activity_per_panel_that_end_dialogs_leave_alone) {
  panel->refresh_title();
  panel->refresh_title();
  EXPECT_EQ(panel->title(), QStringLiteral("Peer 123"));
  EXPECT_EQ(activity.count(), 1u);
  panel->show_dialog(6, result_t::from_tqnet_code(14));
  press(ui::button_close);
  EXPECT_EQ(activity.count(), 1u);
  panel.reset();
  EXPECT_EQ(activity.count(), 0u);
}

TEST_F(session_panel_test, channels_are_stored_and_a_peers_monitor_list_stays_bounded) {
  base::test::temp_dir_t dir;
  base::install_log_file(false);
  const base::string_t previous = base::log_path();
  const std::string path = dir / "panel.trace";
  base::set_log_path(base::string_t(path.c_str()));
  panel->set_channel(-3);
  base::set_log_path(previous);
  EXPECT_EQ(panel->channel(), -3);
  EXPECT_NE(base::test::read_file(path).find("display_panel_t::set_channel: unknown channel -3"),
            std::string::npos);
  panel->add_monitor_entry(1, "second");
  panel->add_monitor_entry(0xffffffffu, "far away");
  EXPECT_EQ(panel->monitor_names(), (std::vector<std::string>{"", "second"}));
  panel->mark_monitor(1);
  panel->select_marked_monitor();
  EXPECT_EQ(panel->channel(), 1);
}

}  // namespace

namespace {

TEST_F(session_panel_test, the_terminal_user_sheet_hands_the_choice_to_the_session) {
  app::terminal_user_t listed;
  listed.set_domain("CORP");
  listed.set_user("bob");
  listed.set_console_flag(4);
  from_other_thread([&] { panel->terminal_user_dialog(3, 1, {listed}, app::terminal_user_t()); });
  // Posted: shown once the main thread has run it.
  ASSERT_TRUE(run_events_until([&] { return view.dialog().terminal_sheet() != nullptr; }));
  ui::terminal_user_dialog_t* sheet =
      dynamic_cast<ui::terminal_user_dialog_t*>(view.dialog().terminal_sheet());
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(sheet->list_layout());
  sheet->user_list()->setCurrentIndex(2);
  QTest::mouseClick(sheet->connect_button(), Qt::LeftButton);
  EXPECT_EQ(listener.calls(), std::vector<std::string>{"terminal 1 CORP/bob 4"});
  EXPECT_TRUE(run_events_until([&] { return view.dialog().terminal_sheet() == nullptr; }));
  // Cancel gives the choice up.
  panel->terminal_user_dialog(3, 0, {}, app::terminal_user_t());
  ASSERT_NE(view.dialog().terminal_sheet(), nullptr);
  dynamic_cast<ui::terminal_user_dialog_t*>(view.dialog().terminal_sheet())->press(1);
  EXPECT_EQ(listener.calls().back(), "terminal 0  0");
}

}  // namespace

namespace {

std::uint32_t shown_type(ui::dialog_view_t& dialogs) {
  return dialogs.current() ? dialogs.current()->request().type : 0xffffffffu;
}

TEST_F(session_panel_test, the_elevation_dialog_hands_the_choice_and_a_retry_asks_again) {
  panel->request_elevation();
  ASSERT_EQ(shown_type(view.dialog()), ui::dialog_elevation);
  EXPECT_EQ(view.stack().current_mode(), content_mode_t::dialog);
  ui::session_dialog_t* dialog = view.dialog().current();
  dialog->transmit_choice()->click();
  EXPECT_FALSE(dialog->button(ui::button_ok)->isEnabled());
  QTest::keyClicks(dialog->user_field(), "admin");
  QTest::keyClicks(dialog->password_input()->field(), "pw 1");
  press(ui::button_ok);
  // The ask choice sends no credentials; Cancel leaves the dialog.
  panel->request_elevation();
  press(ui::button_ok);
  panel->request_elevation();
  press(ui::button_cancel);
  EXPECT_EQ(listener.calls(),
            (std::vector<std::string>{"elevation 1 admin pw 1", "elevation 0  "}));

  // A restart that lacks elevation offers Retry, which asks for it again.
  actions.clear();
  panel->show_error(9, 0);
  press(ui::button_retry);
  EXPECT_EQ(actions, (std::vector<std::string>{"error 9", "elevation"}));
  EXPECT_EQ(shown_type(view.dialog()), ui::dialog_elevation);
}

TEST_F(session_panel_test, switching_sides_is_confirmed_before_the_session_hears_of_it) {
  panel->request_switch_sides("");
  EXPECT_TRUE(view.dialog().text().contains(QStringLiteral("tq.dlg.switch_sides.title")));
  press(ui::button_cancel);
  panel->request_switch_sides("Bob");
  press(ui::button_ok);
  EXPECT_EQ(listener.calls(), std::vector<std::string>{"switch sides"});
}

TEST_F(session_panel_test, the_restart_dialog_of_the_session_gives_the_restart_kind) {
  struct case_t {
    bool credentials;
    bool safe_mode;
    const char* call;
  };
  const case_t cases[] = {
      {false, false, "restart 1  "},
      {false, true, "restart 2  "},
      {true, false, "restart 3 root pw"},
  };
  for (const case_t& c : cases) {
    listener.clear();
    // The session's event comes on one of its threads.
    from_other_thread([&] { panel->remote_restart_dialog("peer", c.credentials); });
    ASSERT_TRUE(
        run_events_until([&] { return shown_type(view.dialog()) == ui::dialog_remote_restart; }));
    ui::session_dialog_t* dialog = view.dialog().current();
    if (c.credentials) {
      QTest::keyClicks(dialog->user_field(), "root");
      QTest::keyClicks(dialog->password_input()->field(), "pw");
    } else {
      EXPECT_TRUE(dialog->normal_restart()->isChecked());
      if (c.safe_mode) dialog->safe_mode_restart()->click();
    }
    press(ui::button_ok);
    EXPECT_EQ(listener.calls(), std::vector<std::string>{c.call});
    view.dialog().dismiss_all();
  }
  listener.clear();
  panel->remote_restart_dialog("peer", false);
  press(ui::button_cancel);
  EXPECT_TRUE(listener.calls().empty());
}

TEST_F(session_panel_test, a_support_session_end_asks_whether_the_request_closes) {
  for (const std::uint32_t button : {ui::button_yes, ui::button_no}) {
    listener.clear();
    view.dialog().dismiss_all();
    bool asks = false;
    from_other_thread([&] { asks = panel->ask_support_request_end("BcdFgh"); });
    EXPECT_TRUE(asks);
    ASSERT_TRUE(
        run_events_until([&] { return shown_type(view.dialog()) == ui::dialog_support_queue; }));
    ui::session_dialog_t* dialog = view.dialog().current();
    EXPECT_EQ(dialog->right_button(), dialog->button(ui::button_no));
    EXPECT_EQ(dialog->left_button(), dialog->button(ui::button_yes));
    press(button);
    EXPECT_EQ(listener.calls(),
              (std::vector<std::string>{button == ui::button_yes ? "support 1" : "support 0",
                                        "close 11"}));
  }
}

}  // namespace

TEST_F(session_panel_test, a_screenshot_is_told_where_it_went_or_why_it_did_not) {
  ui::testing::table_texts_t shown{
      {{"tq.screenshot.saved", "Saved as %s"}, {"tq.screenshot.failed", "Not saved: %s"}}};
  auto told = std::make_unique<ui::session_panel_t>(
      ui::panel_context_t{&queue, &executor, &shown, &activity}, &view);
  const struct {
    std::string path;
    std::string error;
    QString text;
  } cases[] = {{"/home/a/Desktop/shot 1.png", "", "Saved as /home/a/Desktop/shot 1.png"},
               {"", "No space left on device", "Not saved: No space left on device"}};
  for (const auto& c : cases) {
    imaging::i_session_window_t& window = *told;
    from_other_thread([&] { window.screenshot_written(c.path, c.error); });
    QMessageBox* note = nullptr;
    ASSERT_TRUE(run_events_until([&] {
      for (QMessageBox* box : view.window()->findChildren<QMessageBox*>()) {
        if (box->isVisible() && box->text() == c.text) note = box;
      }
      return note != nullptr;
    })) << c.text.toStdString();
    note->close();
  }
}

TEST_F(session_panel_test,
       the_compose_field_is_checked_again_when_the_keyboard_mode_or_layout_changes) {
  int checks = 0;
  view.set_compose_hook([&] { ++checks; });
  app::i_display_panel_t& display = *panel;
  // The session tells both from its own thread.
  from_other_thread([&] { display.check_string_compose(0); });
  ASSERT_TRUE(run_events_until([&] { return checks == 1; }));
  from_other_thread([&] { display.local_layout_changed(83); });
  EXPECT_TRUE(run_events_until([&] { return checks == 2; }));
}

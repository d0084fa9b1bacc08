#include <gtest/gtest.h>

#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "channels/capabilities/capability_set.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/session_settings.h"
#include "ui/session/panel/session_panel.h"
#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/window_controller.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::content_mode_t;

class window_toolbars_test : public ::testing::Test {
 protected:
  void SetUp() override {
    toolbar = new ui::session_toolbar_t(texts, numbers, [] {
      return ui::toolbar_switches_t{true, true, true, true, true};
    });
    // The chat and whiteboard views come with their own windows; here they
    // are hooks the window keeps.
    ui::session_toolbar_t::hooks_t hooks;
    hooks.chat = hooks.whiteboard = [] {};
    toolbar->set_hooks(hooks);
    window.set_session_toolbar(toolbar);
    idle_toolbar = new QToolBar;
    window.set_idle_page(new QWidget, idle_toolbar);
    window.resize(1600, 600);
    window.show();
  }

  platform::main_queue_t& queue = platform::main_queue();
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::toolbar_numbers_t numbers;
  ui::window_controller_t window{queue, texts, grab};
  ui::session_toolbar_t* toolbar = nullptr;
  QToolBar* idle_toolbar = nullptr;
};

TEST_F(window_toolbars_test, the_panel_toolbar_shows_without_a_session_and_the_session_one_with) {
  EXPECT_TRUE(idle_toolbar->isVisible());
  EXPECT_FALSE(toolbar->isVisible());
  const struct {
    content_mode_t mode;
    int setup;
  } rows[] = {{content_mode_t::dialog, ui::setup_dialog},
              {content_mode_t::remote, ui::setup_remote_screen},
              {content_mode_t::file_manager, ui::setup_side_view},
              {content_mode_t::vpn, ui::setup_side_view}};
  for (const auto& row : rows) {
    window.panel_view().stack().push(row.mode);
    EXPECT_FALSE(idle_toolbar->isVisible());
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->recent_setup(), row.setup);
  }
  // The session went: the window shows the panel again.
  window.panel_view().stack().reset();
  EXPECT_TRUE(idle_toolbar->isVisible());
  EXPECT_FALSE(toolbar->isVisible());
}

TEST_F(window_toolbars_test, the_title_names_the_remote_user_and_disconnect_ends_the_session) {
  ui::testing::fake_session_t session;
  window.claim(&session, &session, nullptr, [] {});
  window.panel_view().stack().push(content_mode_t::remote);
  window.panel_view().setWindowTitle("Ada (123 456 789)");
  EXPECT_EQ(toolbar->status_cell().remote_user(), "Ada (123 456 789)");
  QTest::mouseClick(&toolbar->status_cell().disconnect_button(), Qt::LeftButton);
  EXPECT_EQ(session.count("close 11"), 1u);
}

TEST_F(window_toolbars_test, the_feature_buttons_follow_the_session_and_its_permissions) {
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  window.panel_view().stack().push(content_mode_t::remote);
  QToolButton& chat = *toolbar->button("ChatButton");
  QToolButton& board = *toolbar->button("WhiteboardButton");
  // No session's answers yet: nothing is available.
  EXPECT_FALSE(chat.isEnabled());
  ASSERT_TRUE(window.set_controller(claim, &controller));
  EXPECT_TRUE(chat.isEnabled());
  EXPECT_FALSE(board.isEnabled());
  controller.words_[app::permission_whiteboard] =
      app::permission_state_t(app::permission_allowed | app::permission_supported);
  window.panel_view().permission_changed(app::permission_whiteboard);
  EXPECT_TRUE(board.isEnabled());
  // A claim that no longer holds gives no controller; the session's end
  // leaves nothing available.
  EXPECT_FALSE(window.set_controller(claim + 1, &controller));
  window.unclaim(claim);
  window.refresh_feature_buttons();
  EXPECT_FALSE(chat.isEnabled());
  EXPECT_FALSE(board.isEnabled());
}

TEST_F(window_toolbars_test, new_tab_account_and_address_book_do_what_the_host_gives_them) {
  QToolButton& tab = *toolbar->button("NewTabButton");
  QToolButton& account = *toolbar->button("accountButton");
  QToolButton& book = *toolbar->button("AddressBookButton");
  for (QToolButton* b : {&tab, &account, &book})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  std::vector<std::string> asked;
  window.set_window_actions({[&] { asked.push_back("tab"); }, [&] { asked.push_back("account"); },
                             [&] { asked.push_back("book"); }});
  window.panel_view().stack().push(content_mode_t::remote);
  for (QToolButton* b : {&tab, &account, &book}) {
    ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    b->click();
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"tab", "account", "book"}));
  // The window's hooks leave the toolbar's own in place.
  EXPECT_TRUE(toolbar->hooks().chat != nullptr);
  EXPECT_TRUE(toolbar->hooks().toggle_recording != nullptr);
}

TEST_F(window_toolbars_test, registered_channels_show_as_segments_of_the_claims_session_only) {
  // The remote view's GL surface cannot paint offscreen, and the events
  // run here would paint it.
  window.hide();
  ui::testing::fake_session_t session;
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  std::vector<std::int32_t> chosen;
  ASSERT_TRUE(window.set_channel_chooser(claim, [&](std::int32_t id) { chosen.push_back(id); }));
  EXPECT_FALSE(window.set_channel_chooser(claim + 1, nullptr));
  window.panel_view().stack().push(content_mode_t::remote);
  window.panel_view().channel_registered(0, "");
  window.panel_view().channel_registered(1, "");
  // A named monitor and a repeated id change nothing.
  window.panel_view().channel_registered(2, "named");
  window.panel_view().channel_registered(1, "");
  window.panel_view().channel_shown(1);
  ASSERT_TRUE(
      ui::testing::run_events_until([&] { return toolbar->channel_buttons().size() == 2; }));
  EXPECT_EQ(window.channel_ids(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(toolbar->channel_buttons()[1]->isChecked());
  EXPECT_TRUE(toolbar->channel_buttons()[0]->toolTip().endsWith(" (Host+1)"));
  toolbar->channel_buttons()[0]->click();
  EXPECT_EQ(chosen, std::vector<std::int32_t>{0});
  window.panel_view().channel_shown(0);
  EXPECT_TRUE(toolbar->channel_buttons()[0]->isChecked());
  // Behind a dialog the segments wait; the content's return shows them.
  window.panel_view().stack().push(content_mode_t::dialog);
  window.panel_view().channel_shown(1);
  EXPECT_TRUE(toolbar->channel_buttons()[0]->isChecked());
  window.panel_view().stack().pop();
  EXPECT_TRUE(toolbar->channel_buttons()[1]->isChecked());
  // The session's end takes its channels away; an unclaimed window takes
  // none.
  window.unclaim(claim);
  EXPECT_TRUE(toolbar->channel_buttons().empty());
  EXPECT_TRUE(window.channel_ids().empty());
  window.panel_view().channel_registered(0, "");
  window.panel_view().channel_registered(1, "");
  ui::testing::run_events_until([] { return false; }, 50);
  EXPECT_TRUE(window.channel_ids().empty());
}

TEST_F(window_toolbars_test, the_segments_carry_their_channels_pictures_and_the_selected_form) {
  window.hide();
  ui::testing::fake_session_t session;
  window.claim(&session, &session, nullptr, [] {});
  window.panel_view().stack().push(content_mode_t::remote);
  for (const std::int32_t id : {0, 1, 2, 3, 4, ui::channel_file_manager, ui::channel_vpn})
    window.panel_view().channel_registered(id, "");
  window.panel_view().channel_shown(0);
  ASSERT_TRUE(
      ui::testing::run_events_until([&] { return toolbar->channel_buttons().size() == 7; }));
  const auto images = [&] {
    std::vector<std::string> out;
    for (QToolButton* b : toolbar->channel_buttons()) {
      out.push_back(b->property("image").toString().toStdString());
      EXPECT_FALSE(b->icon().isNull()) << out.back();
    }
    return out;
  };
  EXPECT_EQ(images(),
            (std::vector<std::string>{"ft_folder_empty", "screen_selected_1", "screen_2",
                                      "screen_3", "screen_n", "screen_n", "i_vpn_unselected"}));
  window.panel_view().channel_shown(3);
  EXPECT_EQ(images(),
            (std::vector<std::string>{"ft_folder_empty", "screen_1", "screen_2", "screen_3",
                                      "screen_selected_n", "screen_n", "i_vpn_unselected"}));
  window.panel_view().channel_shown(ui::channel_vpn);
  EXPECT_EQ(images().back(), "i_vpn_small");
  // The checked segment draws its selected picture, not the plain one.
  const QIcon icon = toolbar->channel_buttons()[1]->icon();
  EXPECT_NE(icon.pixmap(20, QIcon::Normal, QIcon::On).toImage(),
            icon.pixmap(20, QIcon::Normal, QIcon::Off).toImage());
}

// The session's own actions, as a running session has them.
struct running_actions_t : app::test::session_parts_t {
  app::session_settings_t settings_of{
      settings.provider.get(), 42, facts, permissions, sender, view, &usage, nullptr};
  app::session_actions_t actions{
      settings.provider.get(), facts, permissions, sender, settings_of, view, sequences, &usage};
};

TEST_F(window_toolbars_test, the_record_button_starts_and_stops_this_windows_recording) {
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  running_actions_t running;
  controller.actions_ = &running.actions;
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  window.panel_view().stack().push(content_mode_t::remote);
  ASSERT_TRUE(window.set_controller(claim, &controller));
  QToolButton& record = *toolbar->button("SessionRecordingButton");
  ASSERT_TRUE(toolbar->hooks().toggle_recording != nullptr);
  // The peer's recording shows in the strip and leaves the button alone.
  window.panel_view().recording_changed(true);
  EXPECT_TRUE(toolbar->status_cell().recording());
  EXPECT_FALSE(record.isChecked());
  toolbar->hooks().toggle_recording();
  EXPECT_TRUE(record.isChecked());
  EXPECT_EQ(record.toolTip(), "tq.main_bar.stop_recording");
  toolbar->hooks().toggle_recording();
  EXPECT_FALSE(record.isChecked());
  EXPECT_EQ(running.service.take(), (std::vector<std::string>{"act 10", "act 11"}));
  // The session's end clears both; without the session's actions a press
  // sends nothing.
  toolbar->hooks().toggle_recording();
  window.unclaim(claim);
  EXPECT_FALSE(toolbar->status_cell().recording());
  running.service.take();
  toolbar->hooks().toggle_recording();
  EXPECT_TRUE(running.service.take().empty());
  window.refresh_feature_buttons();
  EXPECT_FALSE(record.isChecked());
}

}  // namespace

namespace {

TEST_F(window_toolbars_test, a_withdrawn_permission_closes_or_disables_what_it_allowed) {
  window.hide();
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  const app::permission_state_t on(app::permission_allowed | app::permission_supported);
  controller.words_[app::permission_whiteboard] = on;
  controller.words_[app::permission_vpn] = on;
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  window.panel_view().stack().push(content_mode_t::remote);
  ASSERT_TRUE(window.set_controller(claim, &controller));
  window.panel_view().channel_registered(ui::channel_file_manager, "");
  window.panel_view().channel_registered(0, "");
  window.panel_view().channel_registered(ui::channel_vpn, "");
  ASSERT_TRUE(
      ui::testing::run_events_until([&] { return toolbar->channel_buttons().size() == 3; }));
  QToolButton& files = *toolbar->channel_buttons()[0];
  QToolButton& vpn = *toolbar->channel_buttons()[2];
  // Without permission 5 the file manager's segment says why it is off.
  EXPECT_FALSE(files.isEnabled());
  EXPECT_EQ(files.toolTip(),
            "tq.status.sess.remote.perm.is_not_allowed: tq.menu.action.file_manager");
  EXPECT_TRUE(vpn.isEnabled());
  controller.words_[app::permission_file_manager] = on;
  window.panel_view().permission_changed(app::permission_file_manager);
  EXPECT_TRUE(toolbar->channel_buttons()[0]->isEnabled());
  EXPECT_EQ(toolbar->channel_buttons()[0]->toolTip(), "tq.menu.action.file_manager");
  controller.words_[app::permission_vpn] = app::permission_state_t(app::permission_supported);
  window.panel_view().permission_changed(app::permission_vpn);
  EXPECT_FALSE(toolbar->channel_buttons()[2]->isEnabled());

  // The whiteboard closes with its permission.
  window.whiteboard().show_whiteboard();
  ASSERT_TRUE(window.whiteboard().shown());
  controller.words_[app::permission_whiteboard] = app::permission_state_t(0);
  window.panel_view().permission_changed(app::permission_whiteboard);
  EXPECT_FALSE(window.whiteboard().shown());

  // The clipboard taken away ends the wait for its files.
  toolbar->status_cell().file_progress(10);
  ASSERT_TRUE(toolbar->status_cell().progress_shown());
  window.panel_view().permission_changed(app::permission_clipboard);
  EXPECT_FALSE(toolbar->status_cell().progress_shown());
}

}  // namespace

namespace {

TEST_F(window_toolbars_test, switching_sides_is_offered_only_by_a_build_that_takes_sessions) {
  window.hide();
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  controller.caps_.bits = 1ULL << ui::peer_switch_sides;
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  ASSERT_TRUE(window.set_controller(claim, &controller));
  window.panel_view().stack().push(content_mode_t::remote);
  for (const bool incoming : {false, true}) {
    auto* bar = new ui::session_toolbar_t(texts, numbers, [] { return ui::toolbar_switches_t{}; });
    window.set_session_toolbar(bar, [incoming] {
      ui::toolbar_switches_t s;
      s.incoming = incoming;
      return s;
    });
    QString reason;
    bool supported = false;
    EXPECT_EQ(window.commands().is_switch_side_available(reason, supported), incoming);
    EXPECT_TRUE(supported);
  }
}

}  // namespace

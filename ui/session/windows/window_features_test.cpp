// A session's feature views through its real window: the tunnel dialog the
// Actions menu's command opens, its Save back to the session, and the
// playback bar the player's reports bring up.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <thread>

#include "base/dispatch/main_queue_executor.h"
#include "base/threading/msg_loop.h"
#include "config/store/config_location.h"
#include "config/store/config_test_util.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/session_settings.h"
#include "ui/session/features/session_features.h"
#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/frontend_window.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::run_events_until;

class window_features_test : public ::testing::Test {
 protected:
  void SetUp() override {
    control.start("features_test");
    settings.add_layer(config::config_location_user,
                       std::make_unique<config_test::memory_layer_t>());
    context.settings = &settings;
    controller.identity_.client_id = 77;
    controller.identity_.alias = "pal";
    controller.identity_.flags = vouched() ? app::user_identity_t::flag_verified : 0;
    held = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
    on_control([&] {
      held->attach({&session, &session, &control, nullptr, {}, &controller, {}, {}, {}});
    });
    // The window takes the session's controller on the main thread.
    ASSERT_TRUE(run_events_until([&] { return window.menu_delegate() != nullptr; }));
    bool settled = false;
    queue.post([&] { settled = true; });
    ASSERT_TRUE(run_events_until([&] { return settled; }));
  }
  void TearDown() override {
    on_control([&] { held->detach(); });
    std::atomic<bool> gone{false};
    std::thread ender([&] {
      held.reset();
      gone = true;
    });
    EXPECT_TRUE(run_events_until([&] { return gone.load(); }));
    ender.join();
    control.stop();
  }
  virtual bool vouched() const { return false; }
  std::string stored(const char* key) {
    base::string_t text;
    return settings.get_at(config::config_location_user, key, text) ? text.c_str() : "<none>";
  }
  void save_one_rule() {
    window.commands().show_tcp_tunnel_dialog();
    ui::tunnel_dialog_t* dialog = held->features().tunnel_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->field(1, 1)->setText("18080");
    dialog->field(1, 4)->setText("8080");
    ASSERT_TRUE(dialog->save());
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

  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t main_loop{queue};
  ui::main_queue_pump_t pump{queue};
  base::msg_loop_t control;
  ui::testing::table_texts_t texts{{{"tq.status.tooltip.cipher", "%s %s"}}};
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::session_activity_t activity{nullptr};
  config::config_provider_t settings;
  ui::panel_context_t context{&queue, &main_loop, &texts, &activity};
  ui::window_controller_t window{queue, texts, grab};
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  std::unique_ptr<ui::frontend_window_t> held;
};

TEST_F(window_features_test, the_actions_menus_tunnel_dialog_stores_rules_and_hands_them_on) {
  const std::uint64_t before = held->relay().delivered();
  save_one_rule();
  EXPECT_FALSE(held->features().tunnel_dialog() != nullptr &&
               held->features().tunnel_dialog()->isVisible());
  // The peer's alias is its own word: without the relay's, the rules go
  // under its client id.
  EXPECT_EQ(stored("tq.session.tcp_tunneling.fwd.local.77"), "18080@localhost:8080,");
  EXPECT_EQ(stored("tq.session.tcp_tunneling.fwd.local.pal"), "<none>");
  // The session is asked to apply them, on its thread.
  EXPECT_TRUE(run_events_until([&] { return held->relay().delivered() > before; }));
}

TEST_F(window_features_test, the_rules_go_to_the_peer_the_session_knows_when_the_dialog_opens) {
  // The window was attached before the login told the peer's id.
  controller.identity_.client_id = 88;
  save_one_rule();
  EXPECT_EQ(stored("tq.session.tcp_tunneling.fwd.local.88"), "18080@localhost:8080,");
  EXPECT_EQ(stored("tq.session.tcp_tunneling.fwd.local.77"), "<none>");
}

class vouched_peer_test : public window_features_test {
 protected:
  bool vouched() const override { return true; }
};

TEST_F(vouched_peer_test, a_vouched_alias_keys_the_rules) {
  save_one_rule();
  EXPECT_EQ(stored("tq.session.tcp_tunneling.fwd.local.pal"), "18080@localhost:8080,");
}

TEST_F(window_features_test, the_players_reports_bring_up_the_playback_bar) {
  on_control([&] {
    held->panel().playback_progress(0, 60000);
    held->panel().playback_progress(1, 30000);
  });
  ASSERT_TRUE(run_events_until([&] {
    return held->features().playback_bar() != nullptr &&
           held->features().playback_bar()->position() == 30000;
  }));
  EXPECT_EQ(held->features().playback_bar()->length(), 60000u);
  EXPECT_EQ(held->features().playback_bar()->parentWidget(), &window.panel_view());
}

// The session's report of its link (cipher, the peer's certificate) reaches
// an information popover already made.
TEST_F(window_features_test, the_sessions_link_report_reaches_the_information_popover) {
  window.toggle_info_popover();
  ASSERT_NE(window.info_popover(), nullptr);
  const std::uint8_t print[] = {0x0f, 0xa0};
  controller.peer_.peer_text = "TLS_AES_128_GCM_SHA256";
  controller.peer_.peer_picture = base::auto_blob_t(print, sizeof print);
  on_control([&] { held->panel().peer_info_changed(); });
  EXPECT_TRUE(run_events_until([&] {
    for (const ui::info_row_t& row : window.info_popover()->model().rows()) {
      if (row.kind == ui::info_row_t::text_column)
        return row.label == QString("TLS_AES_128_GCM_SHA256 0fa0");
    }
    return false;
  }));
}

// The session's reports of its link and of the peer's disk and privacy
// states reach the status strip.
TEST_F(window_features_test, the_status_strip_follows_the_sessions_link_and_peer_states) {
  ui::toolbar_numbers_t numbers;
  window.set_session_toolbar(new ui::session_toolbar_t(texts, numbers, [] {
    return ui::toolbar_switches_t{true, true, true, true, true};
  }));
  ui::status_cell_t& cell = window.session_toolbar()->status_cell();
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    controller.connection_type_ = on ? 1 : 2;
    controller.peer_.disk_activity = on ? 1 : 0;
    controller.peer_.privacy_mode = on ? 1 : 0;
    on_control([&] { held->panel().peer_info_changed(); });
    EXPECT_TRUE(run_events_until([&] {
      return cell.direct_connection() == on && cell.disk_activity() == on && cell.privacy() == on;
    }));
  }
}

TEST_F(window_features_test, the_playback_bar_fades_out_after_the_pointer_left_and_back_in) {
  held->features().set_bar_fade({60, 20});
  on_control([&] { held->panel().playback_progress(0, 60000); });
  ASSERT_TRUE(run_events_until([&] { return held->features().bar_fader() != nullptr; }));
  ui::bar_fader_t& fader = *held->features().bar_fader();
  QWidget& area = window.panel_view();
  auto pointer = [&](bool over) {
    const QPointF at(10, 10);
    QEnterEvent enter(at, at, area.mapToGlobal(at));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&area, over ? static_cast<QEvent*>(&enter) : &leave);
  };
  EXPECT_DOUBLE_EQ(fader.opacity(), 1.0);
  // Back over the panel before the delay ran out: the bar stays.
  pointer(false);
  EXPECT_TRUE(fader.hide_pending());
  pointer(true);
  EXPECT_FALSE(fader.hide_pending());
  pointer(false);
  EXPECT_TRUE(run_events_until([&] { return fader.opacity() == 0.0; }));
  pointer(true);
  EXPECT_TRUE(run_events_until([&] { return fader.opacity() == 1.0; }));
}

TEST_F(window_features_test,
       the_palette_follows_the_sessions_tool_and_shows_over_the_remote_screen_only) {
  window.whiteboard().show_whiteboard();
  ui::whiteboard_palette_t* palette = window.whiteboard().palette();
  ASSERT_NE(palette, nullptr);
  auto checked = [&] {
    for (QAbstractButton* button : palette->tool_buttons()) {
      if (button->isChecked()) return button->property("type").toString().toStdString();
    }
    return std::string();
  };
  EXPECT_EQ(checked(), "dt_freehand");
  // Escape or a right click in the session picks the pointer.
  on_control([&] { held->panel().whiteboard_tool_changed(11); });
  EXPECT_TRUE(run_events_until([&] { return checked() == "dt_pointer"; }));
  // Only over the remote screen: a dialog in front hides it for a while.
  ui::content_stack_t& stack = window.panel_view().stack();
  stack.push(ui::content_mode_t::remote);
  EXPECT_TRUE(palette->isVisible());
  stack.push(ui::content_mode_t::dialog);
  EXPECT_FALSE(palette->isVisible());
  stack.pop();
  EXPECT_TRUE(palette->isVisible());
  window.whiteboard().close_whiteboard();
}

// The window's session has a running session's own settings and actions.
class vpn_window_test : public window_features_test {
 protected:
  struct running_t : app::test::session_parts_t {
    app::session_settings_t settings_of{
        settings.provider.get(), 42, facts, permissions, sender, view, &usage, nullptr};
    app::session_actions_t actions{
        settings.provider.get(), facts, permissions, sender, settings_of, view, sequences, &usage};
  };
  void SetUp() override {
    controller.settings_ = &running.settings_of;
    controller.actions_ = &running.actions;
    window_features_test::SetUp();
  }
  // What the session sent its service, read on its thread.
  std::vector<std::string> sent_to_service() {
    std::vector<std::string> lines;
    on_control([&] { lines = running.service.take(); });
    return lines;
  }
  int channel_index(std::int32_t id) {
    const std::vector<std::int32_t>& ids = window.channel_ids();
    const auto at = std::find(ids.begin(), ids.end(), id);
    return at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
  }
  running_t running;
};

TEST_F(vpn_window_test, the_actions_menus_vpn_item_shows_the_view_whose_button_starts_the_vpn) {
  window.panel_view().stack().push(ui::content_mode_t::remote);
  window.panel_view().channel_registered(0, QString());
  ASSERT_TRUE(run_events_until([&] { return channel_index(0) >= 0; }));
  // The item shows the view and offers its channel; nothing starts yet.
  window.commands().show_vpn_dialog();
  ui::vpn_view_t& view = held->features().vpn_view();
  EXPECT_EQ(window.content(), ui::content_mode_t::vpn);
  EXPECT_EQ(window.panel_view().stack().currentWidget(), &view);
  EXPECT_TRUE(run_events_until([&] { return channel_index(ui::channel_vpn) >= 0; }));
  EXPECT_TRUE(sent_to_service().empty());
  // Its settings are the session's; its button starts the VPN with them.
  EXPECT_FALSE(view.button().isHidden());
  EXPECT_TRUE(view.settings_shown());
  EXPECT_EQ(view.settings().page(), running.settings_of.vpn_auto_config() ? 0 : 1);
  view.button().click();
  const std::vector<std::string> started = sent_to_service();
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0].rfind("vpn ", 0), 0U) << started[0];
  // A monitor's channel chosen in the menu brings the picture back, and
  // the item then selects the VPN's channel again.
  window.commands().select_channel(channel_index(0));
  EXPECT_EQ(window.content(), ui::content_mode_t::remote);
  window.commands().show_vpn_dialog();
  EXPECT_EQ(window.content(), ui::content_mode_t::vpn);
  EXPECT_TRUE(sent_to_service().empty());
  window.commands().select_channel(channel_index(0));
  EXPECT_EQ(window.content(), ui::content_mode_t::remote);
}

// The VPN view's first opening in the session is counted as a view's;
// choosing its channel again is not.
TEST_F(vpn_window_test, the_vpn_views_first_opening_is_reported) {
  window.panel_view().stack().push(ui::content_mode_t::remote);
  window.panel_view().channel_registered(0, QString());
  ASSERT_TRUE(run_events_until([&] { return channel_index(0) >= 0; }));
  window.commands().show_vpn_dialog();
  EXPECT_EQ(window.content(), ui::content_mode_t::vpn);
  ASSERT_TRUE(run_events_until([&] { return channel_index(ui::channel_vpn) >= 0; }));
  window.commands().select_channel(channel_index(0));
  window.commands().show_vpn_dialog();
  EXPECT_EQ(window.content(), ui::content_mode_t::vpn);
  std::vector<std::string> reported;
  on_control([&] { reported = running.usage.lines; });
  EXPECT_EQ(reported, std::vector<std::string>({"3,2 vpn "}));
  EXPECT_TRUE(sent_to_service().empty());
}

// The session's VPN reports reach the view as reported: a failure with
// its error, connecting, connected.
TEST_F(vpn_window_test, the_sessions_vpn_state_and_error_reach_the_view) {
  ui::vpn_view_t& view = held->features().vpn_view();
  const struct {
    app::frontend_controller_t::vpn_report_t report;
    std::int32_t state;
    const char* status;
  } rows[] = {
      {{3, 2, true}, ui::vpn_view_t::failed, "tq.vpn.error.tun_device"},
      {{1, 0, false}, ui::vpn_view_t::connecting, "tq.vpn.state.connecting"},
      {{2, 0, false}, ui::vpn_view_t::connected, "tq.vpn.state.connected"},
      {{0, 0, false}, ui::vpn_view_t::off, "tq.vpn.state.offline"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    controller.vpn_ = row.report;
    held->features().peer_info_changed();
    EXPECT_TRUE(run_events_until([&] { return view.state() == row.state; }));
    EXPECT_EQ(view.status().text(), QString(row.status));
  }
  // This side is the client: its end is the local one.
  ASSERT_TRUE(controller.vpn_server_.parse("172.18.0.1"));
  ASSERT_TRUE(controller.vpn_client_.parse("172.18.0.2"));
  controller.vpn_ends_ = true;
  held->features().peer_info_changed();
  EXPECT_TRUE(run_events_until([&] { return view.local_value().text() == "172.18.0.2"; }));
  EXPECT_EQ(view.remote_value().text(), QString("172.18.0.1"));
}

}  // namespace

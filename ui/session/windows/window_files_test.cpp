#include <gtest/gtest.h>

#include <QToolBar>
#include <QToolButton>

#include "config/store/config_test_util.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/session_settings.h"
#include "ui/files/file_manager_window.h"
#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/window_controller.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::content_mode_t;

// Nothing the file manager sends goes anywhere.
class quiet_sink_t final : public app::i_packet_sink_t {
 public:
  void send(const tqnet::packet_t&, std::uint8_t, std::uint32_t) override {}
  app::packet_statistics_t statistics() const override { return {}; }
};

// A session window with its toolbar, claimed for a fake session.
struct files_window_t : ::testing::Test {
  files_window_t() {
    auto* bar = new ui::session_toolbar_t(texts, numbers, [] {
      return ui::toolbar_switches_t{true, true, true, true, true};
    });
    ui::session_toolbar_t::hooks_t hooks;
    hooks.chat = hooks.whiteboard = [] {};
    bar->set_hooks(hooks);
    window.set_session_toolbar(bar);
    toolbar = bar;
    window.set_idle_page(new QWidget, new QToolBar);
    provider.add_layer(7, std::make_unique<config_test::memory_layer_t>());
    // A peer that allows the file manager.
    controller.words_[app::permission_file_manager] =
        app::permission_state_t(app::permission_allowed | app::permission_supported);
    claim = window.claim(&session, &session, nullptr, [] {});
  }
  // The window takes the session whose file manager runs, over the remote
  // screen, with the monitor's channel after the file manager's.
  void take_session_with_files() {
    controller.files_ = std::make_shared<app::file_manager_feature_t>(&sink, &provider);
    ASSERT_TRUE(window.set_channel_chooser(claim, [](std::int32_t) {}));
    window.panel_view().stack().push(content_mode_t::remote);
    window.panel_view().channel_registered(0, "");
    ASSERT_TRUE(window.set_controller(claim, &controller));
    ASSERT_TRUE(
        ui::testing::run_events_until([&] { return toolbar->channel_buttons().size() == 2; }));
  }

  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::toolbar_numbers_t numbers;
  ui::window_controller_t window{platform::main_queue(), texts, grab};
  ui::session_toolbar_t* toolbar = nullptr;
  config::config_provider_t provider;
  quiet_sink_t sink;
  ui::testing::fake_controller_t controller;
  ui::testing::fake_session_t session;
  std::uint64_t claim = 0;
};

TEST_F(files_window_t, the_file_manager_channel_opens_content_view_3_and_a_monitor_returns) {
  ASSERT_NO_FATAL_FAILURE(take_session_with_files());
  EXPECT_EQ(window.channel_ids(), (std::vector<std::int32_t>{-2, 0}));

  toolbar->channel_buttons()[0]->click();
  ASSERT_EQ(window.content(), content_mode_t::file_manager);
  auto* files = dynamic_cast<ui::fm_file_manager_t*>(
      window.panel_view().stack().page(content_mode_t::file_manager));
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->bound());
  EXPECT_EQ(files->splitter()->count(), 3);

  toolbar->channel_buttons()[1]->click();
  EXPECT_EQ(window.content(), content_mode_t::remote);
  // The session going takes its file manager with it.
  ASSERT_TRUE(window.set_controller(claim, nullptr));
  EXPECT_EQ(dynamic_cast<ui::fm_file_manager_t*>(
                window.panel_view().stack().page(content_mode_t::file_manager)),
            nullptr);
  window.unclaim(claim);
  controller.files_->local().stop();
}

// The file manager's page is counted once for the session, at its first
// opening.
TEST_F(files_window_t, the_file_managers_first_opening_is_reported) {
  app::test::session_parts_t running;
  app::session_settings_t settings_of{running.settings.provider.get(),
                                      42,
                                      running.facts,
                                      running.permissions,
                                      running.sender,
                                      running.view,
                                      &running.usage,
                                      nullptr};
  app::session_actions_t actions{running.settings.provider.get(),
                                 running.facts,
                                 running.permissions,
                                 running.sender,
                                 settings_of,
                                 running.view,
                                 running.sequences,
                                 &running.usage};
  controller.actions_ = &actions;
  ASSERT_TRUE(window.set_session_runner(claim, [](std::function<void()> work) {
    work();
    return true;
  }));
  ASSERT_NO_FATAL_FAILURE(take_session_with_files());
  EXPECT_TRUE(running.usage.lines.empty());
  toolbar->channel_buttons()[0]->click();
  ASSERT_EQ(window.content(), content_mode_t::file_manager);
  toolbar->channel_buttons()[1]->click();
  toolbar->channel_buttons()[0]->click();
  ASSERT_EQ(window.content(), content_mode_t::file_manager);
  EXPECT_EQ(running.usage.lines, std::vector<std::string>({"3,2 file_manager "}));
  ASSERT_TRUE(window.set_controller(claim, nullptr));
  window.unclaim(claim);
  controller.files_->local().stop();
}

// The session starts its file manager after the window took it: the
// channel comes with the monitors registering afterwards.
TEST_F(files_window_t, a_file_manager_started_after_the_window_took_the_session_is_offered) {
  ASSERT_TRUE(window.set_channel_chooser(claim, [](std::int32_t) {}));
  window.panel_view().stack().push(content_mode_t::remote);
  ASSERT_TRUE(window.set_controller(claim, &controller));
  controller.files_ = std::make_shared<app::file_manager_feature_t>(&sink, &provider);
  window.panel_view().channel_registered(0, "");
  ASSERT_TRUE(
      ui::testing::run_events_until([&] { return toolbar->channel_buttons().size() == 2; }));
  EXPECT_EQ(window.channel_ids(), (std::vector<std::int32_t>{-2, 0}));
  ASSERT_TRUE(window.set_controller(claim, nullptr));
  window.unclaim(claim);
  controller.files_->local().stop();
}

}  // namespace

// The session goes while its file manager is the shown page: taking the
// page down must not build a new one for the going session in its place.
TEST_F(files_window_t, the_session_going_while_its_file_manager_shows_leaves_no_file_manager) {
  ASSERT_NO_FATAL_FAILURE(take_session_with_files());
  toolbar->channel_buttons()[0]->click();
  ASSERT_EQ(window.content(), content_mode_t::file_manager);
  ASSERT_NE(window.file_manager(), nullptr);

  ASSERT_TRUE(window.set_controller(claim, nullptr));
  EXPECT_EQ(window.file_manager(), nullptr);
  EXPECT_EQ(dynamic_cast<ui::fm_file_manager_t*>(
                window.panel_view().stack().page(content_mode_t::file_manager)),
            nullptr);
  window.unclaim(claim);
  controller.files_->local().stop();
}

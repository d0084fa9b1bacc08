#include <gtest/gtest.h>

#include <QToolBar>
#include <QToolButton>

#include "config/store/config_test_util.h"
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

TEST(window_files_test, the_file_manager_channel_opens_content_view_3_and_a_monitor_returns) {
  platform::main_queue_t& queue = platform::main_queue();
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::toolbar_numbers_t numbers;
  ui::window_controller_t window{queue, texts, grab};
  auto* toolbar = new ui::session_toolbar_t(texts, numbers, [] {
    return ui::toolbar_switches_t{true, true, true, true, true};
  });
  ui::session_toolbar_t::hooks_t hooks;
  hooks.chat = hooks.whiteboard = [] {};
  toolbar->set_hooks(hooks);
  window.set_session_toolbar(toolbar);
  window.set_idle_page(new QWidget, new QToolBar);

  config::config_provider_t provider;
  provider.add_layer(7, std::make_unique<config_test::memory_layer_t>());
  quiet_sink_t sink;
  ui::testing::fake_controller_t controller;
  controller.files_ = std::make_shared<app::file_manager_feature_t>(&sink, &provider);
  ui::testing::fake_session_t session;
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  ASSERT_TRUE(window.set_channel_chooser(claim, [](std::int32_t) {}));
  window.panel_view().stack().push(content_mode_t::remote);
  window.panel_view().channel_registered(0, "");
  ASSERT_TRUE(window.set_controller(claim, &controller));
  ASSERT_TRUE(
      ui::testing::run_events_until([&] { return toolbar->channel_buttons().size() == 2; }));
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

}  // namespace

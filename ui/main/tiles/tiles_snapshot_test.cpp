// Pictures of the main window with its own desk and tiles in their three
// modes, of the address suggestions, a news tile, the usage-data notice and
// the alias sheet (see scripts/ui_snapshots.sh).
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "config/store/config_provider.h"
#include "ui/main/alias_panel.h"
#include "ui/main/connection_panel.h"
#include "ui/main/own_desk_panel.h"
#include "ui/main/tiles/consent_tile.h"
#include "ui/main/tiles/news_tile.h"
#include "ui/main/tiles/speed_dial_test_util.h"
#include "ui/main/tiles/tiles_view.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class tiles_snapshot : public testing::speed_dial_fixture_t {};

TEST_F(tiles_snapshot, the_main_window_with_tiles_in_three_modes) {
  auto& roster = frontend_->local_roster();
  roster.record_connection("111222333", 111222333);
  roster.record_connection("office@example", 444555666);
  roster.record_connection("123456789", 123456789);
  roster.set_favorite(roster.recent_items()[1], true);
  frontend_->discovery_hosts().add_host(host(777888999, "lan-user", 2));
  make();
  config::config_provider_t& settings = *frontend_->provider();
  for (const char* key : {"tq.features.connect", "tq.features.accept"})
    settings.set(config::config_location_user, key, "1");
  testing::table_texts_t texts(testing::english_table());
  client_config_t config(&settings, std::string_view());
  toolbar_numbers_t numbers;
  speed_dial_suggestions_t suggestions(*model_);
  QWidget window;
  window.resize(900, 640);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  connection_panel_t::hooks_t hooks;
  hooks.connect = [](const QString&, int) {};
  auto* panel = new connection_panel_t(texts, config, numbers, std::move(hooks), &suggestions);
  ASSERT_NE(panel->tiles(), nullptr);
  tiles_view_t::hooks_t tile_hooks;
  tile_hooks.connect = [](const QString&, int) {};
  auto* tiles = new tiles_view_t(texts, &settings, *model_, tile_hooks);
  panel->set_tiles_view(tiles);
  own_desk_panel_t::hooks_t desk_hooks;
  desk_hooks.identity = [] {
    app::user_identity_t me;
    me.client_id = 123456789;
    me.alias = "desk@tq";
    return me;
  };
  desk_hooks.permissions_granted = [] { return false; };
  panel->set_own_desk_view(new own_desk_panel_t(texts, config, &settings, queue_, desk_hooks));
  layout->addWidget(&panel->toolbar());
  layout->addWidget(panel, 1);
  window.show();
  ASSERT_TRUE(testing::run_events_until([&] { return tiles->isVisible(); }));
  static constexpr std::array<const char*, tiles_view_t::mode_count> names = {
      "main_window_tiles_big", "main_window_tiles_small", "main_window_tiles_list"};
  for (int mode = 0; mode < tiles_view_t::mode_count; ++mode) {
    tiles->set_mode(mode);
    QApplication::processEvents();
    testing::keep_snapshot(window, names[static_cast<std::size_t>(mode)]);
  }
  address_field_t* field = panel->address_field();
  ASSERT_NE(field, nullptr);
  QApplication::setActiveWindow(&window);
  field->setFocus();
  QTest::keyClicks(field, "1");
  ASSERT_TRUE(field->dropdown_shown());
  EXPECT_EQ(field->dropdown().count(), 2);
  // The drop-down is a window of its own.
  testing::keep_snapshot(field->dropdown(), "main_window_address_suggestions");
}

TEST_F(tiles_snapshot, a_news_tile_and_the_alias_sheet) {
  app::app_message_t message;
  message.channel = 21;
  message.type = 0;
  message.title = "Korvane 2.4 is out";
  message.text = "Sessions start faster and the tiles show news like this one.";
  message.background_color = 0xff2a5caau;
  message.title_color = message.text_color = 0xffffffffu;
  message.display_flags = 2;
  const auto news = news_message_t::from_message(message);
  ASSERT_TRUE(news.has_value());
  news_tile_t tile(*news, {});
  tile.show();
  QApplication::processEvents();
  testing::keep_snapshot(tile, "main_window_news_tile");

  testing::table_texts_t texts(testing::english_table());
  consent_tile_t consent(consent_notice_t::from_texts(texts), {});
  consent.show();
  QApplication::processEvents();
  testing::keep_snapshot(consent, "main_window_consent_tile");

  make();
  alias_panel_t::env_t env;
  env.texts = &texts;
  env.provider = frontend_->provider();
  env.queue = &queue_;
  env.relay_state = [] { return alias_panel_t::relay_online; };
  env.host_alias = [] { return base::string_t("office-desk@tq"); };
  alias_panel_t sheet(std::move(env));
  sheet.show();
  QApplication::processEvents();
  testing::keep_snapshot(sheet, "main_window_alias_sheet");
}

}  // namespace
}  // namespace ui

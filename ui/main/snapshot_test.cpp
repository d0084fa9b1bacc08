// A picture of the main window's connection panel (see
// scripts/ui_snapshots.sh).

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "ui/main/connection_panel.h"
#include "ui/main/image_helpers.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

// Everything the panel is given by reference is declared before the window. Locals are destroyed
// in reverse order, so the window and the panel inside it go first, while texts, settings and
// numbers still exist.
TEST(main_window_snapshot, the_connection_panel) {
  ui::testing::table_texts_t texts(ui::testing::english_table());
  config::config_provider_t settings;
  // The layer must be there before the values below are set at its location. It lives in memory,
  // so the test leaves the user's own settings file alone.
  settings.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  for (const char* key : {"tq.features.connect", "tq.features.accept", "tq.features.address_book",
                          "tq.features.user_account"}) {
    settings.set(config::config_location_user, key, "1");
  }
  ui::client_config_t config(&settings, std::string_view());
  ui::toolbar_numbers_t numbers;
  QWidget window;
  window.resize(900, 560);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  // The hooks a real main window has; the views of the others come later.
  ui::connection_panel_t::hooks_t hooks;
  hooks.connect = [](const QString&, int) {};
  hooks.new_tab = hooks.open_account = [] {};
  auto* panel = new ui::connection_panel_t(texts, config, numbers, std::move(hooks));
  layout->addWidget(&panel->toolbar());
  layout->addWidget(panel, 1);
  window.show();
  ASSERT_NE(panel->address_field(), nullptr);
  // Showing takes effect through the event loop, so the picture is taken only once the field
  // reports itself visible.
  ASSERT_TRUE(ui::testing::run_events_until([&] { return panel->address_field()->isVisible(); }));
  ui::testing::keep_snapshot(window, "main_window_connection_panel");
  panel->address_field()->set_address("123 456 789");
  ui::testing::keep_snapshot(window, "main_window_connection_panel_typed");
}

// Two 256-pixel squares with a gap of 8 fill the width: 256 + 8 + 256 = 520.
TEST(main_window_snapshot, drawing_helpers) {
  QWidget sheet;
  sheet.resize(520, 260);
  QImage picture(520, 260, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so the gap and the strip below the squares need a fill.
  picture.fill(Qt::white);
  {
    // The block ends the painter before the picture is converted to a pixmap.
    QPainter p(&picture);
    p.drawImage(QRect(0, 0, 256, 256), ui::link_file_icon(123456789, QImage()));
    p.drawImage(QRect(264, 0, 256, 256), ui::qr_code_image("https://korvane.invalid/123456789"));
  }
  auto* label = new QLabel(&sheet);
  label->setPixmap(QPixmap::fromImage(picture));
  label->resize(520, 260);
  sheet.show();
  ui::testing::keep_snapshot(sheet, "main_link_icon_and_qr_code");
}

}  // namespace

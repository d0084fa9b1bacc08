// Pictures of the session window for a person to look at: with
// KORVANE_UI_SNAPSHOTS naming a folder, each state below is written there
// as a PNG (scripts/ui_snapshots.sh); without it the pictures are still
// taken and checked, only not written.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>

#include "base/dispatch/main_queue_executor.h"
#include "ui/session/panel/session_panel.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

void keep(const QWidget& widget, const char* name) {
  const QImage picture = const_cast<QWidget&>(widget).grab().toImage();
  ASSERT_FALSE(picture.isNull()) << name;
  EXPECT_EQ(picture.size(), widget.size() * widget.devicePixelRatioF()) << name;
  const QString folder = qEnvironmentVariable("KORVANE_UI_SNAPSHOTS");
  if (folder.isEmpty()) return;
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = QDir(folder).filePath(QString::fromUtf8(name) + QStringLiteral(".png"));
  EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

TEST(session_window_snapshot, dialogs_of_the_session_window) {
  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t executor{queue};
  ui::main_queue_pump_t pump{queue};
  ui::testing::table_texts_t texts({{"tq.dlg.state.connecting", "Connecting to the partner…"},
                                    {"tq.dlg.password.title", "Enter the partner's password."},
                                    {"tq.dlg.password.remember", "Remember the password"},
                                    {"tq.dlg.state.ended", "The session ended."},
                                    {"tq.dlg.button.cancel", "Cancel"},
                                    {"tq.dlg.button.ok", "OK"},
                                    {"tq.dlg.button.close", "Close"},
                                    {"tq.dlg.button.reconnect", "Reconnect"}});
  ui::panel_view_t view(texts);
  view.resize(640, 400);
  view.show();
  ui::session_panel_t panel({&queue, &executor, &texts, nullptr}, &view);
  panel.show_dialog(1, {});
  // A dialog's buttons show with it, not a pass of the loop later.
  ASSERT_NE(view.dialog().button(ui::button_cancel), nullptr);
  EXPECT_TRUE(view.dialog().button(ui::button_cancel)->isVisible());
  keep(view, "session_connecting");
  panel.ask_password(0, 1);
  keep(view, "session_password");
  panel.show_dialog(6, result_t::from_desk_rt_code(30));
  keep(view, "session_ended");
}

}  // namespace

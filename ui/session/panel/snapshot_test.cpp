// Pictures of the session window for a person to look at: with
// KORVANE_UI_SNAPSHOTS naming a folder, each state below is written there
// as a PNG (scripts/ui_snapshots.sh); without it the pictures are still
// taken and checked, only not written.

#include <gtest/gtest.h>

#include "base/dispatch/main_queue_executor.h"
#include "ui/session/panel/session_panel.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

using ui::testing::keep_snapshot;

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
  keep_snapshot(view, "session_connecting");
  panel.ask_password(0, 1);
  keep_snapshot(view, "session_password");
  panel.show_dialog(6, result_t::from_desk_rt_code(30));
  keep_snapshot(view, "session_ended");
}

}  // namespace

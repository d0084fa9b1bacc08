// Pictures of the session window for a person to look at: with
// KORVANE_UI_SNAPSHOTS naming a folder, each state below is written there
// as a PNG (scripts/ui_snapshots.sh); without it the pictures are still
// taken and checked, only not written.

#include <gtest/gtest.h>

#include "base/dispatch/main_queue_executor.h"
#include "ui/session/panel/session_panel.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

using ui::testing::keep_snapshot;

using ui::testing::english_table;

TEST(session_window_snapshot, dialogs_of_the_session_window) {
  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t executor{queue};
  ui::main_queue_pump_t pump{queue};
  ui::testing::table_texts_t texts(english_table());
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
  panel.ask_two_factor_code();
  keep_snapshot(view, "session_two_factor");
  ui::dialog_view_t& host = view.dialog();
  // The request dialogs as their callers bring them.
  panel.request_elevation();
  keep_snapshot(view, "session_elevation");
  panel.request_switch_sides("host-a");
  keep_snapshot(view, "session_switch_sides");
  host.dismiss_all();
  panel.remote_restart_dialog("host-a.example", false);
  keep_snapshot(view, "session_restart");
  host.dismiss_all();
  panel.remote_restart_dialog("host-a.example", true);
  keep_snapshot(view, "session_restart_credentials");
  panel.ask_support_request_end("R-1042");
  keep_snapshot(view, "session_support_queue");
  // The end of a session shows as a sheet over the window.
  panel.show_dialog(6, result_t::from_desk_rt_code(3));
  ASSERT_NE(host.sheet(), nullptr);
  keep_snapshot(*host.sheet(), "session_ended_sheet");
  panel.show_dialog(6, result_t::from_desk_rt_code(0));
  ASSERT_NE(host.sheet(), nullptr);
  keep_snapshot(*host.sheet(), "session_ended_unexpectedly_sheet");
  host.setup_comment(nullptr);
  keep_snapshot(view, "session_comment");
  panel.show_dialog(6, result_t::from_tqnet_code(14));
  ASSERT_NE(host.sheet(), nullptr);
  keep_snapshot(*host.sheet(), "session_open_sessions_sheet");
  app::terminal_user_t listed;
  listed.set_domain("CORP");
  listed.set_user("alice");
  listed.set_console_flag(ui::terminal_flag_listed | ui::terminal_flag_console);
  host.setup_terminal_user({listed}, 3, app::terminal_user_t(), nullptr);
  ASSERT_NE(host.terminal_sheet(), nullptr);
  keep_snapshot(*host.terminal_sheet(), "session_terminal_user_sheet");
}

}  // namespace

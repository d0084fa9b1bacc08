/*
 * Runs feature_inputs_from() on a fake session and reads the snapshot through
 * feature_availability_t, so that the copying and the answers are checked together.
 */
#include "ui/session/toolbar/feature_inputs.h"

#include <gtest/gtest.h>

#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::fake_controller_t;

TEST(feature_inputs, the_session_and_the_panel_make_the_answers) {
  ui::testing::table_texts_t texts;
  fake_controller_t session;
  // The VPN bit is on from the start but its permission word is not, so vpn() is refused first and
  // granted once the word is written further down.
  session.caps_.bits = (1ULL << ui::peer_filetransfer_server) | (1ULL << ui::peer_vpn);
  session.caps_.os_code = 7;
  session.words_[app::permission_file_manager] =
      app::permission_state_t(app::permission_allowed | app::permission_supported);
  ui::panel_facts_t panel;
  panel.primary_channel = 0;
  ui::feature_inputs_t in = ui::feature_inputs_from(&session, panel);
  ui::feature_availability_t answers(in, texts);
  EXPECT_TRUE(answers.file_manager());
  EXPECT_FALSE(answers.vpn());
  EXPECT_EQ(answers.system_type(), 7);
  EXPECT_FALSE(answers.session_recording_active());
  // Snapshots are values: `in` and `answers` do not notice this change, so each later check builds
  // a new snapshot.
  panel.recording = true;
  panel.keyboard_mode = 2;
  EXPECT_TRUE(ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts)
                  .session_recording_active());
  EXPECT_EQ(
      ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts).keyboard_mode(),
      2u);
  panel.recording = false;
  // The dialog view shows: the session's own checks answer no.
  session.words_[app::permission_vpn] =
      app::permission_state_t(app::permission_allowed | app::permission_supported);
  EXPECT_TRUE(ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts).vpn());
  panel.dialog_shown = true;
  EXPECT_FALSE(ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts).vpn());
  // No session, or no panel: nothing is available.
  EXPECT_FALSE(ui::feature_availability_t(ui::feature_inputs_from(nullptr, panel), texts).chat());
  // A valid session does not help without a panel, because feature_inputs_from() returns before it
  // reads the session.
  panel.has_panel = false;
  EXPECT_FALSE(ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts).chat());
}

}  // namespace

#include "ui/session/toolbar/feature_inputs.h"

#include <gtest/gtest.h>

#include "ui/widgets/qt_app_test_util.h"

namespace {

// The session's reads the answers use; the rest answer nothing.
class fake_controller_t final : public app::frontend_controller_t {
 public:
  app::user_identity_t remote_identity() override { return {}; }
  std::uint32_t state() override { return state_; }
  std::uint32_t connection_type() override { return 0; }
  app::session_peer_info_t peer_information() override { return {}; }
  std::uint64_t session_time_us() override { return 0; }
  bool is_playback() override { return false; }
  std::uint32_t feature_flags() override { return 0; }
  app::permission_state_t permission_state(std::uint32_t i) override { return words_[i]; }
  std::array<app::permission_state_t, app::permission_count> all_permission_states() override {
    return words_;
  }
  base::string_t recording_path() override { return recording_; }
  bool peer_records() override { return false; }
  bool accepted() override { return true; }
  base::string_t peer_display_name() override { return {}; }
  std::uint32_t peer_client_id() override { return 0; }
  app::capabilities_t capability_record() override { return caps_; }
  bool keyboard_layouts_differ() override { return false; }
  bool running() override { return state_ == 2; }
  base::string_t further_text() override { return {}; }
  tqnet::connection_flags_t connection_flags() override { return {}; }
  std::uint64_t feature_word() override { return 0; }
  void cancel_clipboard_transfer() override {}
  bool clipboard_transfer_runs() override { return false; }
  void close_and_destroy() override {}
  app::chat_session_t* chat() override { return nullptr; }
  app::session_settings_t* session_settings() override { return nullptr; }
  app::session_actions_t* session_actions() override { return nullptr; }

  std::uint32_t state_ = 2;
  std::array<app::permission_state_t, app::permission_count> words_{};
  app::capabilities_t caps_;
  base::string_t recording_;
};

TEST(feature_inputs, the_session_and_the_panel_make_the_answers) {
  ui::testing::table_texts_t texts;
  fake_controller_t session;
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
  session.recording_ = "/rec/session.tqr";
  EXPECT_TRUE(ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts)
                  .session_recording_active());
  // The dialog view shows: the session's own checks answer no.
  session.words_[app::permission_vpn] =
      app::permission_state_t(app::permission_allowed | app::permission_supported);
  EXPECT_TRUE(ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts).vpn());
  panel.dialog_shown = true;
  EXPECT_FALSE(ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts).vpn());
  // No session, or no panel: nothing is available.
  EXPECT_FALSE(ui::feature_availability_t(ui::feature_inputs_from(nullptr, panel), texts).chat());
  panel.has_panel = false;
  EXPECT_FALSE(ui::feature_availability_t(ui::feature_inputs_from(&session, panel), texts).chat());
}

}  // namespace

#pragma once
// A session controller for tests of the window's feature answers: the
// state, capabilities and permission words it is given, the peer and the
// chat with its sender when given; every other read answers nothing.

#include <array>
#include <memory>

#include "filetransfer/file_manager_feature.h"
#include "session/outgoing/session_interfaces.h"

namespace ui::testing {

class fake_controller_t final : public app::frontend_controller_t {
 public:
  app::user_identity_t remote_identity() override { return identity_; }
  std::uint32_t state() override { return state_; }
  std::uint32_t connection_type() override { return connection_type_; }
  app::session_peer_info_t peer_information() override { return peer_; }
  std::uint64_t session_time_us() override { return 0; }
  bool is_playback() override { return false; }
  std::uint32_t feature_flags() override { return 0; }
  app::permission_state_t permission_state(std::uint32_t i) override { return words_[i]; }
  std::array<app::permission_state_t, app::permission_count> all_permission_states() override {
    return words_;
  }
  base::string_t recording_path() override { return {}; }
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
  app::chat_session_t* chat() override { return chat_; }
  app::i_chat_sender_t* chat_sender() override { return sender_; }
  app::session_settings_t* session_settings() override { return settings_; }
  app::session_actions_t* session_actions() override { return actions_; }
  std::shared_ptr<app::file_manager_feature_t> file_manager() override { return files_; }
  vpn_report_t vpn_report() const override { return vpn_; }
  bool vpn_addresses(base::ip_address_t& server, base::ip_address_t& client) const override {
    server = vpn_server_;
    client = vpn_client_;
    return vpn_ends_;
  }

  app::user_identity_t identity_;
  app::session_peer_info_t peer_;
  std::uint32_t connection_type_ = 0;
  std::uint32_t state_ = 2;
  std::array<app::permission_state_t, app::permission_count> words_{};
  app::capabilities_t caps_;
  app::session_settings_t* settings_ = nullptr;
  app::session_actions_t* actions_ = nullptr;
  std::shared_ptr<app::file_manager_feature_t> files_;
  app::chat_session_t* chat_ = nullptr;
  app::i_chat_sender_t* sender_ = nullptr;
  vpn_report_t vpn_;
  base::ip_address_t vpn_server_;
  base::ip_address_t vpn_client_;
  bool vpn_ends_ = false;
};

}  // namespace ui::testing

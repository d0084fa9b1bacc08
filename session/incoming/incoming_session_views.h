#pragma once
// The incoming session as its start, its feature requests and its privacy
// switch see it. Separate views because the three interfaces share names
// with different meanings (block_local_input, privacy_off, state).

#include "session/incoming/feature_requests.h"
#include "session/incoming/incoming_session.h"
#include "session/incoming/session_handlers.h"
#include "session/incoming/session_start.h"

namespace app {

class incoming_session_t::start_env_t final : public i_session_start_env_t {
 public:
  explicit start_env_t(incoming_session_t& session) : s_(session) {}

  std::uint32_t state() override { return s_.state(); }
  void set_state(std::uint32_t state) override { s_.set_state(state); }
  std::uint32_t flags() override { return s_.flags(); }
  void set_flags(std::uint32_t flags) override { s_.set_flags(flags); }
  void end_session(const result_t& result) override { s_.end_session(result); }

  bool load_profile(const base::string_t& name, permission_profile_t& out) override;
  bool invitation_profile(const base::auto_blob_t& token, permission_profile_t& out) override;
  void apply_profile(const permission_profile_t& profile) override;
  void remember_for_peer() override { s_.perms_.remember_for_peer(); }
  void decision_taken(std::uint8_t, bool) override { s_.idle_.settings_changed(); }
  void post_build() override;
  void post_start() override;

  void build(std::uint32_t flags) override;
  std::int32_t start_answer() override;
  bool has_desktop() override { return s_.desktop() != nullptr; }
  // X11 has no screen-capture gate of its own.
  bool capture_permission_granted() override { return true; }
  void start_desktop() override;
  void start_rest(bool stream_allowed) override { s_.start_rest(stream_allowed); }

 private:
  incoming_session_t& s_;
};

class incoming_session_t::privacy_env_t final : public i_privacy_env_t {
 public:
  explicit privacy_env_t(incoming_session_t& session) : s_(session) {}
  bool has_desktop() override { return s_.desktop() != nullptr; }
  void start_privacy() override;
  bool privacy_active() override;
  bool block_local_input() override { return s_.block_local_input_privacy(); }
  // The block already switched the monitor off.
  void set_monitor_enabled(bool) override {}
  void take_audio_gate() override {}

 private:
  incoming_session_t& s_;
};

class incoming_session_t::feature_target_t final : public i_feature_target_t {
 public:
  explicit feature_target_t(incoming_session_t& session) : s_(session) {}

  i_desktop_controls_t* desktop() override { return s_.desktop(); }
  std::uint32_t session_flags() override { return s_.flags(); }
  permission_state_t permission_state(std::uint32_t permission) override {
    return s_.perms_.permission_state(permission);
  }
  bool set_permission_enabled(std::uint32_t permission, bool on) override {
    return s_.perms_.set_enabled(permission, on);
  }
  void permissions_changed() override { s_.reevaluate_permissions(); }
  // The transmit mode is read now: it may have changed since audio was allowed.
  bool audio_transmission_possible() override {
    return s_.deps_.audio_device != nullptr && !s_.uses_alternative_audio() &&
           s_.perms_.audio_supported();
  }
  void switch_audio(bool on) override { s_.apply_audio(on); }
  void apply_clipboard() override;
  void apply_input() override;
  void set_monitor_flag(bool on) override;
  void set_pointer_report_mode(std::int32_t mode) override;
  bool quality_adaptive() override;
  void adaptive_request(std::uint32_t value) override;
  void set_stream_allowed(bool allowed) override { s_.set_stream_allowed(allowed); }
  void block_local_input() override { s_.block_local_input(); }
  void unblock_local_input() override { s_.unblock_local_input(); }
  bool set_display_resolution(const base::string_t& name, std::uint16_t width,
                              std::uint16_t height) override;
  void restore_display_resolution(const base::string_t& name) override;
  void release_keys(const std::uint16_t* keys, std::size_t count) override;
  void send_system_info() override { s_.send_system_info(); }
  std::uint32_t local_capabilities() override;
  peer_identity_t peer_identity() override;
  peer_identity_t own_identity() override;
  bool privacy_on() override { return s_.enable_privacy(); }
  void privacy_off() override { s_.perms_.allow_privacy(false); }
  void reset_audio_encoder() override { s_.restart_audio_stream(); }
  void announce_chroma() override;
  void send_reply(const option_reply_packet_t& reply) override;

 private:
  incoming_session_t& s_;
};

}  // namespace app

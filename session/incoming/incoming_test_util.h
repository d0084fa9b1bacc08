#pragma once
// Helpers of the incoming session's tests: a settings provider with the
// defaults the session reads and a writable per-user layer, and a
// permission environment that records what the permissions did.

#include <memory>
#include <string>
#include <vector>

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/text_layer.h"
#include "session/incoming/incoming_permissions.h"

namespace app::test {

class settings_t {
 public:
  settings_t() {
    static const std::string defaults =
        "tq.security.auto_disconnect.mode=0\ntq.security.auto_disconnect.timeout=600\n"
        "tq.audio.transmit_mode=2\ntq.audio.transmit_device_state=1\ntq.features.tcp_tun=true\n"
        "tq.security.permission_profiles.enable_previous_session=1\n"
        "tq.security.permission_profiles.address_to_profile=\n"
        "tq.screen_recording.screen_frame.color=#2BBD3C80\n"
        "tq.screen_recording.screen_frame.width=5\n";
    provider.add_layer(1, std::make_unique<config::config_text_layer_t>(
                              defaults.data(), static_cast<std::uint32_t>(defaults.size())));
    provider.add_layer(7, std::make_unique<config_test::memory_layer_t>());
  }
  void put(const char* key, const char* value) { provider.set(7, key, value); }
  base::string_t stored(const char* key) {
    base::string_t value;
    provider.get_at(7, key, value);
    return value;
  }

  config::config_provider_t provider;
};

class recording_env_t : public i_permission_env_t {
 public:
  std::uint32_t session_flags() override { return flags; }
  std::uint32_t session_state() override { return state; }
  bool platform_supports(std::uint32_t) override { return true; }
  bool block_input_supported() override { return true; }
  bool audio_mode_accepted(std::uint32_t mode) override { return mode <= 3; }
  std::uint32_t peer_id() override { return 123456789; }
  std::int32_t credential_kind() override { return credential; }
  void report_to_peer(const permission_notice_packet_t& packet) override {
    to_peer.push_back(packet.permission());
  }
  void report_to_host(const session_permissions_packet_t& packet) override {
    ++host_reports;
    last_host_entries.clear();
    for (const auto& entry : packet.entries) last_host_entries.push_back(entry.state);
  }
  void input_active_changed(bool active) override { input_active = active; }
  void pointer_allowed_changed(bool) override {}
  void apply_audio(bool enable) override { audio = enable; }
  void update_clipboard(const permission_profile_t&, bool, bool) override {}
  void set_clipboard_files_mode(bool) override {}
  void privacy_off() override { ++privacy_offs; }
  void unblock_input() override {}
  void profile_changed(const permission_profile_t&, const changeability_t&) override {}

  std::uint32_t flags = 0x3D;
  std::uint32_t state = 3;
  std::int32_t credential = 0;
  std::vector<std::uint32_t> to_peer;
  int host_reports = 0;
  std::vector<std::uint32_t> last_host_entries;
  bool input_active = false;
  bool audio = false;
  int privacy_offs = 0;
};

}  // namespace app::test

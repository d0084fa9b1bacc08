#pragma once
// Whether a session feature can be used now, and why not: the answers the
// toolbar, the session menus and the information view ask for. Every answer
// is computed from a snapshot of the session and its panel; nothing is
// kept between questions. Without a session every answer is false (0 for
// numbers) and no reason is written.

#include <QString>
#include <array>
#include <cstdint>

#include "config/i18n/translation_source.h"
#include "protocol/records/permission.h"

namespace ui {

// Peer capability bits the answers read.
enum peer_capability_t : std::uint32_t {
  peer_switch_sides = 4,
  peer_request_elevation = 5,
  peer_sysinfo = 13,
  peer_remote_restart = 14,
  peer_volatile_token = 15,
  peer_filetransfer_server = 18,
  peer_android_keys = 21,
  peer_tcp_tunnel = 24,
  peer_vpn = 26,
  peer_encoder_reset = 28,
  peer_lossless_codec = 33,
  peer_report_kbd_focus = 34,
  peer_clipboard_split = 38,
  peer_portable = 39,
  peer_block_session_record = 40,
  peer_remote_restart_pw = 44,
};

// What the answers look at, read from the session and its panel at the
// moment of the question.
struct feature_inputs_t {
  bool has_panel = false;
  bool has_session = false;
  std::uint32_t state = 0;  // 2: running
  bool dialog_shown = false;
  std::int32_t primary_channel = -1;
  std::int32_t current_channel = -1;
  std::uint64_t capabilities = 0;
  std::array<std::uint32_t, app::permission_count> permissions{};
  bool file_manager_view = false;
  bool incoming_allowed = false;
  bool no_restart = false;
  bool recording_setting = false;
  bool recording = false;
  // Bytes; 0 when the query failed.
  std::uint64_t physical_memory = 0;
  std::uint16_t system_type = 0;
  std::uint32_t keyboard_mode = 0;

  bool has(std::uint32_t capability) const { return ((capabilities >> capability) & 1U) != 0; }
  bool allowed(std::uint32_t permission) const;
  bool supported(std::uint32_t permission) const;
};

struct permission_flags_t {
  bool supported = false;
  bool allowed = false;
  bool enabled = false;
};

class feature_availability_t {
 public:
  feature_availability_t(const feature_inputs_t& inputs, app::i_ui_texts_t& texts)
      : in_(inputs), texts_(texts) {}

  // Index 4 and every index above 12 leave `flags` as given.
  void permission(std::uint32_t index, permission_flags_t& flags) const;
  bool clipboard() const;
  bool sas() const;
  bool screenshot() const;
  bool system_info() const;
  bool request_elevation() const;
  bool switch_sides(bool* supported = nullptr) const;
  bool remote_restart(QString* reason = nullptr, bool* supported = nullptr) const;
  bool tcp_tunnel(QString* reason = nullptr) const;
  bool vpn() const;
  bool file_manager(QString* reason = nullptr) const;
  bool session_recording() const;
  bool session_recording_active() const;
  bool whiteboard() const;
  bool chat() const;
  bool clipboard_split() const;
  bool android_keys() const;
  bool lossless_image() const;
  bool reports_monitor_focus() const;
  std::uint16_t system_type() const;
  std::uint32_t keyboard_mode() const;

  static constexpr std::uint64_t lossless_memory = 3221225472ULL;

 private:
  bool running_no_dialog() const { return in_.has_session && in_.state == 2 && !in_.dialog_shown; }
  bool primary_known() const { return in_.primary_channel >= 0; }
  QString not_allowed(const char* feature_key) const;

  feature_inputs_t in_;
  app::i_ui_texts_t& texts_;
};

}  // namespace ui

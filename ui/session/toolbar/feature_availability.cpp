#include "ui/session/toolbar/feature_availability.h"

#include "ui/widgets/ui_text.h"

namespace ui {

bool feature_inputs_t::allowed(std::uint32_t permission) const {
  return permission < permissions.size() && (permissions[permission] & app::permission_allowed);
}

bool feature_inputs_t::supported(std::uint32_t permission) const {
  return permission < permissions.size() && (permissions[permission] & app::permission_supported);
}

void feature_availability_t::permission(std::uint32_t index, permission_flags_t& flags) const {
  if (!in_.has_session) {
    flags = {};
    return;
  }
  if (index == app::permission_sas || index > app::permission_clipboard_files) return;
  const std::uint32_t word = in_.permissions[index];
  flags.supported = (word & app::permission_supported) != 0;
  flags.allowed = (word & app::permission_allowed) != 0;
  flags.enabled = (word & app::permission_enabled) != 0;
}

// The translated "not allowed" text names the feature; it goes through the
// checked formatter, never as a printf format.
QString feature_availability_t::not_allowed(const char* feature_key) const {
  return format_ui_text(texts_, "tq.status.sess.remote.perm.is_not_allowed",
                        {ui_text(texts_, feature_key)});
}

bool feature_availability_t::clipboard() const {
  return in_.has_session && in_.allowed(app::permission_clipboard);
}

bool feature_availability_t::sas() const {
  return in_.has_panel && in_.has_session && primary_known() &&
         in_.supported(app::permission_sas) && in_.allowed(app::permission_sas);
}

bool feature_availability_t::screenshot() const { return in_.has_panel && primary_known(); }

bool feature_availability_t::system_info() const {
  return running_no_dialog() && in_.has(peer_sysinfo) && in_.allowed(app::permission_sysinfo);
}

bool feature_availability_t::request_elevation() const {
  return in_.has_panel && (primary_known() || in_.file_manager_view) && running_no_dialog() &&
         in_.has(peer_request_elevation);
}

bool feature_availability_t::switch_sides(bool* supported) const {
  const bool special = in_.current_channel >= -5 && in_.current_channel <= -1;
  const bool check = running_no_dialog() && in_.has(peer_switch_sides) && !special;
  if (supported != nullptr) *supported = check;
  return in_.has_panel && primary_known() && check && in_.incoming_allowed;
}

bool feature_availability_t::remote_restart(QString* reason, bool* supported) const {
  const bool base = in_.has_panel && primary_known() && in_.has_session;
  if (supported != nullptr) *supported = base && in_.supported(app::permission_restart);
  const bool common = running_no_dialog() && !in_.no_restart && in_.has(peer_volatile_token) &&
                      !in_.has(peer_portable);
  const bool possible = common && (in_.has(peer_remote_restart) || in_.has(peer_remote_restart_pw));
  const bool ok = base && possible && in_.allowed(app::permission_input) &&
                  in_.allowed(app::permission_restart);
  if (!ok && reason != nullptr && in_.has_session) *reason = not_allowed("tq.dlg.restart.title");
  return ok;
}

bool feature_availability_t::tcp_tunnel(QString* reason) const {
  if (!in_.has_session) return false;
  const bool check =
      running_no_dialog() && in_.has(peer_tcp_tunnel) && in_.supported(app::permission_tcp_tunnel);
  const bool allowed = in_.allowed(app::permission_tcp_tunnel);
  if (!allowed && reason != nullptr) *reason = not_allowed("tq.status.sess.remote.perm.tcp");
  return check && allowed;
}

bool feature_availability_t::vpn() const {
  return running_no_dialog() && in_.has(peer_vpn) && in_.supported(app::permission_vpn) &&
         in_.allowed(app::permission_vpn);
}

bool feature_availability_t::file_manager(QString* reason) const {
  if (!in_.has_panel || !in_.has_session) return false;
  if (!in_.has(peer_filetransfer_server)) {
    if (reason != nullptr) *reason = ui_text(texts_, "tq.file_manager.not_supported");
    return false;
  }
  const bool ok =
      in_.allowed(app::permission_file_manager) && in_.supported(app::permission_file_manager);
  if (!ok && reason != nullptr) *reason = not_allowed("tq.menu.action.file_manager");
  return ok;
}

bool feature_availability_t::session_recording() const {
  const std::uint32_t record = app::permission_record_session;
  return in_.has_session && in_.allowed(record) && in_.supported(record) && in_.recording_setting &&
         in_.state == 2 && !in_.has(peer_block_session_record) && in_.has(peer_encoder_reset);
}

bool feature_availability_t::session_recording_active() const {
  return in_.has_session && in_.recording;
}

bool feature_availability_t::whiteboard() const {
  return in_.has_session && in_.allowed(app::permission_whiteboard) &&
         in_.supported(app::permission_whiteboard);
}

bool feature_availability_t::chat() const { return in_.has_session; }

bool feature_availability_t::clipboard_split() const {
  return in_.has_session && in_.has(peer_clipboard_split);
}

bool feature_availability_t::android_keys() const {
  return in_.has_session && in_.has(peer_android_keys);
}

bool feature_availability_t::lossless_image() const {
  return running_no_dialog() && in_.has(peer_lossless_codec) &&
         (in_.physical_memory == 0 || in_.physical_memory >= lossless_memory);
}

bool feature_availability_t::reports_monitor_focus() const {
  return in_.has_session && in_.has(peer_report_kbd_focus);
}

std::uint16_t feature_availability_t::system_type() const {
  return in_.has_session ? in_.system_type : 0;
}

std::uint32_t feature_availability_t::keyboard_mode() const {
  return in_.has_session ? in_.keyboard_mode : 0;
}

}  // namespace ui

// The peer's feature requests (0x07) as they reach the incoming session.

#include "channels/capabilities/capability_set.h"
#include "platform/input/local_input_monitor.h"
#include "protocol/session/action_packets.h"
#include "session/incoming/capability_report.h"
#include "session/incoming/incoming_session_views.h"

namespace app {

void incoming_session_t::on_feature_request(
    const base::auto_acquire_t<session_option_packet_t>& packet) {
  feature_requests_->handle(*packet);
}

void incoming_session_t::reevaluate_permissions() {
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  perms_.apply_profile();
  perms_.post_change();
}

void incoming_session_t::feature_target_t::apply_clipboard() {
  std::lock_guard<std::recursive_mutex> guard(s_.perms_.mutex());
  s_.update_clipboard(s_.perms_.profile(),
                      s_.perms_.permission_state(permission_clipboard).is_active(),
                      s_.perms_.permission_state(permission_clipboard_files).is_active());
}

void incoming_session_t::feature_target_t::apply_input() {
  s_.input_active_changed((s_.flags() & 0x20) != 0 &&
                          s_.perms_.permission_state(permission_input).is_active());
}

void incoming_session_t::feature_target_t::set_monitor_flag(bool on) {
  if (s_.deps_.input_monitor != nullptr) s_.deps_.input_monitor->set_remote_flag(on);
}

void incoming_session_t::feature_target_t::set_pointer_report_mode(std::int32_t mode) {
  if (s_.deps_.input_monitor != nullptr && mode >= 0 && mode <= 2) {
    s_.deps_.input_monitor->set_pointer_report_mode(static_cast<std::uint32_t>(mode));
  }
}

bool incoming_session_t::feature_target_t::quality_adaptive() {
  return quality_adaptive_enabled(s_.deps_.provider);
}

void incoming_session_t::feature_target_t::adaptive_request(std::uint32_t value) {
  if (!s_.screen_) return;
  bool allowed = false;
  {
    std::lock_guard<std::mutex> guard(s_.feature_mutex_);
    allowed = s_.stream_allowed_;
  }
  s_.screen_->link_monitor().on_adaptive_request(value, allowed);
}

bool incoming_session_t::feature_target_t::set_display_resolution(const base::string_t& name,
                                                                  std::uint16_t width,
                                                                  std::uint16_t height) {
  state_holder_t* holder = s_.state_holder();
  return holder != nullptr && holder->set_display_resolution(name, base::extent_t(width, height));
}

void incoming_session_t::feature_target_t::restore_display_resolution(const base::string_t& name) {
  if (state_holder_t* holder = s_.state_holder()) holder->restore_display_resolution(name);
}

void incoming_session_t::feature_target_t::release_keys(const std::uint16_t*, std::size_t) {
  // The injector knows which modifiers the remote user holds.
  if (s_.deps_.injector != nullptr) s_.deps_.injector->release_modifiers();
}

std::uint32_t incoming_session_t::feature_target_t::local_capabilities() {
  const std::uint64_t own = s_.facts().own_caps.bits;
  return static_cast<std::uint32_t>(own != 0 ? own : app::local_capabilities().bits);
}

peer_identity_t incoming_session_t::feature_target_t::peer_identity() {
  const user_identity_t peer = s_.facts().peer_user;
  return peer_identity_t{peer.alias, peer.client_id};
}

peer_identity_t incoming_session_t::feature_target_t::own_identity() {
  const user_identity_t own = s_.own_identity();
  return peer_identity_t{own.alias, own.client_id};
}

void incoming_session_t::feature_target_t::announce_chroma() {
  s_.channel_.send(session_packet_4d_t(1), 3, default_channel);
  s_.ipc_.send(session_action_packet_t(session_action_packet_t::kind_remote_feature, 1));
}

void incoming_session_t::feature_target_t::send_reply(const option_reply_packet_t& reply) {
  s_.channel_.send(reply, 3, default_channel);
}

}  // namespace app

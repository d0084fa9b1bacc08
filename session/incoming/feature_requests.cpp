#include "session/incoming/feature_requests.h"

#include <iterator>

namespace app {

feature_request_handler_t::feature_request_handler_t(i_feature_target_t& target)
    : logger_("feature_requests"), target_(target) {}

void feature_request_handler_t::reply(const session_option_packet_t& request, std::uint8_t result,
                                      std::uint32_t reason) {
  target_.send_reply(option_reply_packet_t(request.option, request.value, result, reason));
}

bool feature_request_handler_t::switch_permission(std::uint32_t permission, bool on, bool checked) {
  if (checked && !target_.permission_state(permission).is_allowed()) {
    logger_.warning("Permission %u is not allowed, request ignored", permission);
    return false;
  }
  if (target_.set_permission_enabled(permission, on)) target_.permissions_changed();
  return true;
}

void feature_request_handler_t::handle(const session_option_packet_t& request) {
  const std::int32_t value = request.value;
  const bool on = value != 0;
  i_desktop_controls_t* desktop = target_.desktop();
  switch (request.option) {
    case 1:
      if (desktop != nullptr) desktop->set_quality_level(static_cast<std::uint32_t>(value), true);
      return;
    case 2:
      if (!target_.audio_transmission_possible() ||
          !target_.permission_state(permission_audio).is_allowed()) {
        logger_.warning("Audio transmission is not possible, request ignored");
        return;
      }
      switch_permission(permission_audio, on, false);
      target_.switch_audio(on);
      return;
    case 3:
    case 22:
      switch_permission(permission_clipboard, on, false);
      target_.apply_clipboard();
      return;
    case 4:
      logger_.info("Remote input flag: %s", on ? "Enabled" : "Disabled");
      target_.set_monitor_flag(on);
      return;
    case 5:
      switch_permission(permission_input, on, false);
      target_.apply_input();
      return;
    case 6:
      logger_.info("Local pointer reports: %s", value != 0 ? "Enabled" : "Disabled");
      target_.set_pointer_report_mode(value);
      return;
    case 7:
      if (target_.quality_adaptive()) target_.adaptive_request(static_cast<std::uint32_t>(value));
      return;
    case 8:
      // VP8 quantisers run 0 to 63.
      if (desktop != nullptr) {
        desktop->set_vp8_quality(static_cast<std::uint32_t>(value < 0    ? 0
                                                            : value > 63 ? 63
                                                                         : value));
      }
      return;
    case 10:
      logger_.info("%s the image stream", on ? "Enabling" : "Disabling");
      target_.set_stream_allowed(on);
      return;
    case 11:
      if (desktop != nullptr) desktop->set_quality_level(static_cast<std::uint32_t>(value), false);
      return;
    case 12:
      if (!switch_permission(permission_block_input, on, true)) return;
      if (target_.permission_state(permission_block_input).is_enabled()) {
        target_.block_local_input();
      } else {
        target_.unblock_local_input();
      }
      return;
    case 13:
      display_resolution(request);
      return;
    case 14:
      target_.release_keys(released_modifier_keys, std::size(released_modifier_keys));
      return;
    case 15:
      logger_.info("System information requested");
      target_.send_system_info();
      return;
    case 16:
      switch_permission(permission_lock_desk, on, true);
      return;
    case 17:
      if ((target_.session_flags() & 0x1) != 0) privacy(request);
      return;
    case 18:
      if (desktop != nullptr) desktop->request_reset();
      target_.reset_audio_encoder();
      return;
    case 19:
      if (desktop != nullptr) desktop->set_chroma_mode(on);
      if (on) target_.announce_chroma();
      return;
    case 20:
      restore_resolution(request);
      return;
    case 21:
      switch_permission(permission_clipboard_files, on, false);
      target_.apply_clipboard();
      return;
    case 23:
      if (desktop != nullptr) desktop->set_report_local_pointer(on);
      return;
    case 24:
      if (desktop != nullptr) desktop->set_all_lossy(on);
      return;
    case 25:
      if (desktop != nullptr) desktop->request_refresh(request);
      return;
    default:
      logger_.error("Unknown feature request kind %u with value %d", request.option, value);
      return;
  }
}

void feature_request_handler_t::display_resolution(const session_option_packet_t& request) {
  if (!target_.permission_state(permission_input).is_allowed()) {
    logger_.warning("Display resolution asked for without input allowed");
    reply(request, option_not_allowed);
    return;
  }
  const auto bits = static_cast<std::uint32_t>(request.value);
  const auto width = static_cast<std::uint16_t>(bits >> 16);
  const auto height = static_cast<std::uint16_t>(bits & 0xFFFF);
  logger_.info("Display resolution %ux%u asked for", width, height);
  i_desktop_controls_t* desktop = target_.desktop();
  const base::string_t name = desktop != nullptr ? desktop->selected_display_name() : "";
  const bool done = !name.empty() && target_.set_display_resolution(name, width, height);
  reply(request, done ? option_done : option_failed, option_unsupported);
  if (done) desktop->copy_selected_display();
}

void feature_request_handler_t::restore_resolution(const session_option_packet_t& request) {
  if (!target_.permission_state(permission_input).is_allowed()) {
    logger_.warning("Display resolution restore asked for without input allowed");
    reply(request, option_not_allowed);
    return;
  }
  logger_.info("Display resolution restore asked for");
  i_desktop_controls_t* desktop = target_.desktop();
  const base::string_t name = desktop != nullptr ? desktop->selected_display_name() : "";
  if (name.empty()) {
    reply(request, option_failed, option_unsupported);
    return;
  }
  target_.restore_display_resolution(name);
  reply(request, option_done);
}

void feature_request_handler_t::privacy(const session_option_packet_t& request) {
  const bool on = request.value != 0;
  const char* what = on ? "enable" : "disable";
  const permission_state_t state = target_.permission_state(permission_privacy_feature);
  if (!state.is_supported() || (target_.local_capabilities() & privacy_capability) == 0) {
    logger_.warning("Privacy mode %s refused: %s", what,
                    state.is_supported() ? "capabilities" : "support");
    reply(request, option_refused, option_unsupported);
    return;
  }
  const peer_identity_t peer = target_.peer_identity();
  const peer_identity_t own = target_.own_identity();
  if ((!peer.alias.empty() && peer.alias == own.alias) ||
      (peer.client_id != 0 && peer.client_id == own.client_id)) {
    logger_.warning("Privacy mode %s refused: the peer is the local user", what);
    reply(request, option_refused, option_peer_is_local_user);
    return;
  }
  if (!state.is_allowed()) {
    logger_.warning("Privacy mode %s refused: not allowed", what);
    reply(request, option_not_allowed);
    return;
  }
  logger_.info("Privacy mode %s", what);
  const bool changed = target_.set_permission_enabled(permission_privacy_feature, on);
  if (on) {
    if (!target_.privacy_on()) {
      logger_.error("Privacy mode %s failed", what);
      reply(request, option_failed, option_switch_failed);
    }
  } else {
    target_.privacy_off();
  }
  if (changed) target_.permissions_changed();
}

}  // namespace app

#include "session/incoming/session_handlers.h"

namespace app {

base::string_t cut_chat_text(const base::string_t& text, std::uint32_t limit) {
  if (text.length() <= limit) return text;
  std::uint32_t end = limit;
  // Back over continuation bytes (10xxxxxx) to the start of the sequence
  // the cut would split.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
  while (end > 0 && (bytes[end] & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void vpn_state_t::on_state(std::uint32_t state, std::uint32_t sub_state,
                           const base::ip_address_t& local, const base::ip_address_t& remote,
                           i_vpn_listener_t& listener) {
  if (state == 2) {
    local_ = local;
    remote_ = remote;
    listener.vpn_started(remote.family());
    known_ = true;
    return;
  }
  if (state != 0) return;
  if (sub_state == 0) {
    if (local_.is_set() && !local_.is_unspecified()) {
      listener.vpn_stopped();
      known_ = false;
    }
  } else if (sub_state != 1 && sub_state != 3) {
    return;
  }
  local_.clear();
  remote_.clear();
}

bool handle_recording_request(const recording_request_t& request, i_recording_target_t& target,
                              base::logger_t& logger) {
  switch (request.kind) {
    case 4:
      target.stop_stream();
      return true;
    case 7:
      target.answer_displays(target.refresh_displays());
      return true;
    case 9:
    case 11:
      target.to_session_audio(request.kind);
      return true;
    case 10:
    case 12:
      if (!target.to_session_audio(request.kind)) target.start_audio();
      return true;
    case 13:
      if (request.window != 0) {
        target.select_window(request.window);
      } else if (!request.area.is_empty()) {
        target.select_display_area(request.display, request.area);
      } else {
        target.select_display(request.display);
      }
      return true;
    default:
      logger.error("Screen-recording request of kind %u not handled", request.kind);
      return false;
  }
}

namespace {

base::point_t moved(base::point_t at, base::point_t origin) {
  return {at.x + origin.x, at.y + origin.y};
}

}  // namespace

void whiteboard_router_t::on_stroke_start(std::uint32_t value, base::point_t at, bool allowed,
                                          base::point_t origin) {
  if (!allowed || overlay_.busy()) return;
  overlay_.draw(tool_, value, moved(at, origin));
}

void whiteboard_router_t::on_stroke_end(base::point_t at, bool last, base::point_t origin) {
  // Whatever the permission: a shape begun before it was withdrawn ends here.
  if (last) {
    overlay_.stroke_end();
  } else {
    overlay_.line(moved(at, origin));
  }
  overlay_.commit();
}

void whiteboard_router_t::on_tool(std::uint8_t kind, bool allowed) {
  if (!allowed) return;
  if (kind == clear_kind) {
    overlay_.clear();
  } else {
    tool_ = kind;
  }
}

void whiteboard_router_t::on_pointer(base::point_t at, bool allowed) {
  if (allowed) {
    overlay_.pointer(at);
  } else if (overlay_.busy()) {
    // Withdrawn mid-stroke: the shape ends, so later plain moves do not
    // extend it and the next press starts a new one.
    overlay_.line(at);
  }
}

bool privacy_switch_t::enable(i_privacy_env_t& env, base::logger_t& logger) {
  if (!env.has_desktop()) return false;
  env.start_privacy();
  if (!env.privacy_active()) {
    logger.warning("Privacy mode did not start");
    return false;
  }
  logger.info("Privacy mode on");
  if (!engaged_) {
    engaged_ = env.block_local_input();
    env.set_monitor_enabled(false);
    input_blocked_ = true;
  }
  env.take_audio_gate();
  return true;
}

}  // namespace app

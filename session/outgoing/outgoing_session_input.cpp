#include "session/outgoing/outgoing_session.h"

#include "session/outgoing/outgoing_session_parts.h"

namespace app {

using namespace outgoing;

// --- input from the window ------------------------------------------------

template <class result_t_, class fn_t>
result_t_ outgoing_session_t::with_input(result_t_ none, fn_t&& fn) {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_ || !parts_facts_.running()) return none;
  return fn(*parts_);
}

bool outgoing_session_t::peer_has_keyboard2() {
  return with_input(false, [](parts_t& parts) { return parts.forwarder.has_keyboard2(); });
}

bool outgoing_session_t::peer_has_unicode_keys() {
  return with_input(false, [](parts_t& parts) { return parts.forwarder.has_unicode_keys(); });
}

bool outgoing_session_t::sends_characters() {
  return with_input(false, [](parts_t& parts) { return parts.forwarder.sends_characters(); });
}

void outgoing_session_t::pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                                       std::int16_t wheel) {
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.send_pointer(buttons, x, y, wheel);
    return 0;
  });
}

void outgoing_session_t::set_whiteboard_tool(std::uint8_t tool) {
  with_input(0, [&](parts_t& parts) {
    if (tool == 10) {
      parts.forwarder.clear_whiteboard();
    } else {
      parts.forwarder.set_whiteboard_tool(tool);
    }
    return 0;
  });
}

void outgoing_session_t::set_whiteboard_colour(std::uint32_t colour) {
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.set_drawing_colour(colour);
    return 0;
  });
}

void outgoing_session_t::relative_pointer_event(std::uint32_t buttons, std::int32_t dx,
                                                std::int32_t dy, std::int16_t wheel) {
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.send_relative_pointer(buttons, dx, dy, wheel);
    return 0;
  });
}

bool outgoing_session_t::key_event(const key_event_t& event, bool force) {
  return with_input(false, [&](parts_t& parts) { return parts.forwarder.send_key(event, force); });
}

void outgoing_session_t::mobile_key_event(const key_event_t& event) {
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.send_mobile_key(event);
    return 0;
  });
}

bool outgoing_session_t::text_input(const base::string_t& text) {
  return with_input(false, [&](parts_t& parts) { return parts.forwarder.send_text(text); });
}

void outgoing_session_t::layout_changed() {
  with_input(0, [](parts_t& parts) {
    parts.forwarder.notify_layout_change();
    return 0;
  });
}

void outgoing_session_t::motion_input(const extended_pointer_packet_t& record) {
  with_input(0, [&](parts_t& parts) {
    parts.forwarder.send_motion_input(record);
    return 0;
  });
}

void outgoing_session_t::set_input_capture(bool capture, bool keep_cursor) {
  with_input(0, [&](parts_t& parts) {
    parts.capture.set_pointer_capture(capture, keep_cursor);
    return 0;
  });
}

}  // namespace app

#include "session/outgoing/input_forwarder.h"

#include <vector>

#include "channels/input/key_codes.h"
#include "protocol/peer/desktop_packets.h"

namespace app {

namespace {

constexpr std::uint8_t tool_none = 0;
constexpr std::uint8_t tool_pointer = 11;
constexpr std::uint16_t key_escape = 2;

// Code points of UTF-8 text; broken sequences are skipped.
std::vector<std::uint32_t> code_points(const base::string_t& text) {
  std::vector<std::uint32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
  const std::uint32_t n = text.length();
  for (std::uint32_t i = 0; i < n;) {
    const unsigned char b = s[i];
    std::uint32_t need = b < 0x80             ? 0
                         : (b & 0xE0) == 0xC0 ? 1
                         : (b & 0xF0) == 0xE0 ? 2
                         : (b & 0xF8) == 0xF0 ? 3
                                              : 4;
    if (need == 4 || i + need >= n) {
      ++i;
      continue;
    }
    std::uint32_t cp = need == 0 ? b : b & (0x3F >> need);
    bool valid = true;
    for (std::uint32_t k = 1; k <= need; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    i += valid ? need + 1 : 1;
    if (valid) out.push_back(cp);
  }
  return out;
}

}  // namespace

std::uint16_t mobile_key_of(std::uint16_t key) {
  switch (key) {
    case 2:
    case 11:
      return 118;
    case 7:
    case 31:
      return 115;
    case 8:
    case 80:
      return 116;
    case 9:
      return 123;
    case 10:
      return 117;
    case 13:
      return 120;
    case 14:
      return 119;
    case 83:
      return 121;
    default:
      return 0;
  }
}

std::uint8_t legacy_code_of(const key_event_t& event) {
  if (event.kind == key_event_t::op_key) return legacy_code_from_key(event.key);
  const std::uint32_t c = event.character;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
    return static_cast<std::uint8_t>(c);
  }
  return 0;
}

input_forwarder_t::input_forwarder_t(const session_facts_t& facts,
                                     session_permissions_t& permissions, session_sender_t& sender,
                                     session_settings_t& settings, session_view_t& view,
                                     pointer_capture_t& capture, input_sequences_t& sequences,
                                     clock_t_ clock, keyboard_layouts_t& layouts)
    : facts_(facts),
      permissions_(permissions),
      sender_(sender),
      settings_(settings),
      view_(view),
      capture_(capture),
      sequences_(sequences),
      clock_(std::move(clock)),
      layouts_(layouts),
      last_accepted_us_(clock_()) {
  capture_.on_pointer_moved = [this](std::int32_t x, std::int32_t y) {
    set_last_position(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
  };
}

bool input_forwarder_t::sends_characters() {
  if (!has_unicode_keys()) return false;
  switch (settings_.keyboard_mode()) {
    case 2:
      return true;
    case 1:
      return false;
    default:
      return layouts_.differ();
  }
}

void input_forwarder_t::set_last_position(std::uint16_t x, std::uint16_t y) {
  last_x_ = x;
  last_y_ = y;
}

void input_forwarder_t::send_pointer(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                                     std::int16_t wheel) {
  if (facts_.playback) return;
  const std::int64_t now = clock_();
  const bool plain = wheel == 0 && buttons == 0;
  if (plain && static_cast<double>(now - last_accepted_us_) / 1000.0 <= 8.0) return;
  last_accepted_us_ = now;
  if (plain && x == last_x_ && y == last_y_) return;
  const bool passes = whiteboard_filter(buttons, x, y);
  const bool relative = capture_.relative_mouse();
  if (passes && !(relative && capture_.capture_changing())) {
    sender_.to_peer(pointer_packet_t(sequences_.next_pointer(), x, y, wheel, buttons),
                    session_sender_t::input_queue);
    if (relative) {
      capture_.confine_local_cursor(false);
      capture_.show_local_cursor(true);
    }
    std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
    if (view_.image != nullptr) view_.image->refresh_cursor();
  }
  set_last_position(x, y);
}

void input_forwarder_t::send_relative_pointer(std::uint32_t buttons, std::int32_t dx,
                                              std::int32_t dy, std::int16_t wheel) {
  if (facts_.playback) return;
  if (!capture_.relative_mouse_available() || !capture_.relative_mouse() ||
      !capture_.pointer_captured()) {
    return;
  }
  if (buttons == 0 && wheel == 0 && dx == 0 && dy == 0) return;
  sender_.to_peer(
      pointer_packet_t::relative_move(sequences_.next_pointer(), wheel, buttons, dx, dy),
      session_sender_t::input_queue);
  capture_.confine_local_cursor(true);
  capture_.show_local_cursor(false);
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  if (view_.image != nullptr) view_.image->refresh_cursor();
}

bool input_forwarder_t::whiteboard_filter(std::uint32_t& buttons, std::uint16_t x,
                                          std::uint16_t y) {
  if (tool_ == tool_none || tool_ == tool_pointer) return true;
  if (!permissions_.get(permission_whiteboard).is_allowed()) {
    if (drawing_) end_stroke(x, y, false);
    return true;
  }
  if (drawing_) {
    if ((buttons & 0x6) == 0) {
      // The peer sees a plain move while the stroke is drawn.
      buttons = 0;
      return true;
    }
    end_stroke(x, y, ((buttons >> 2) & 1) != 0);
    return false;
  }
  if ((buttons & 0x1) == 0) {
    if ((buttons & 0x4) != 0) {
      set_whiteboard_tool(tool_pointer);
      return false;
    }
    buttons = 0;
    return true;
  }
  drawing_ = true;
  sender_.to_peer(whiteboard_stroke_start_packet_t(colour_, x, y), whiteboard_queue);
  return false;
}

void input_forwarder_t::end_stroke(std::int32_t x, std::int32_t y, bool flag) {
  drawing_ = false;
  sender_.to_peer(whiteboard_stroke_end_packet_t(x, y, flag), whiteboard_queue);
}

void input_forwarder_t::set_whiteboard_tool(std::uint8_t tool) {
  tool_ = tool;
  sender_.to_peer(whiteboard_tool_packet_t(static_cast<wb_draw_type_t>(tool)), whiteboard_queue);
  if (view_.panel != nullptr) view_.panel->whiteboard_tool_changed(tool);
}

void input_forwarder_t::clear_whiteboard() {
  tool_ = tool_none;
  sender_.to_peer(whiteboard_tool_packet_t(dt_clear_all), whiteboard_queue);
  // The toolbar shows no tool picked, as the session now holds.
  if (view_.panel != nullptr) view_.panel->whiteboard_tool_changed(tool_);
}

void input_forwarder_t::send_motion_input(const extended_pointer_packet_t& record) {
  if (facts_.playback) return;
  extended_pointer_packet_t packet = record;
  packet.channel = sequences_.next_pointer();
  sender_.to_peer(packet, session_sender_t::input_queue);
}

bool input_forwarder_t::focus_allows(bool force) {
  if (force) return true;
  bool focus = false;
  {
    std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
    focus = view_.image != nullptr && view_.image->has_focus();
  }
  std::int32_t kind = 0;
  std::int32_t view = 0;
  if (view_.panel != nullptr && view_.panel->active_content(kind, view)) {
    return kind == 11 && (view < -5 || view > -2) && focus;
  }
  return focus;
}

bool input_forwarder_t::send_key(const key_event_t& event, bool force) {
  if (facts_.playback) return true;
  if (event.key == key_escape && tool_ != tool_none && tool_ != tool_pointer) {
    // Escape ends the drawing; the peer never sees it.
    if (drawing_) {
      end_stroke(0, 0, true);
    } else {
      set_whiteboard_tool(tool_pointer);
    }
    return true;
  }
  if (!permissions_.allowed_and_enabled(permission_input)) return false;
  if (!focus_allows(force)) return false;
  if (has_keyboard2()) {
    check_layouts();
    const key_event_packet_t packet(sequences_.next_key(), event);
    if (dump_keys_) packet.log();
    sender_.to_peer(packet, session_sender_t::input_queue);
    return true;
  }
  key_event_t legacy = event;
  legacy.scan_code = legacy_code_of(event);
  if (legacy.scan_code == 0) return false;
  const key_packet_t packet(sequences_.next_key(), legacy);
  if (dump_keys_) packet.log();
  sender_.to_peer(packet, session_sender_t::input_queue);
  return true;
}

bool input_forwarder_t::send_text(const base::string_t& text) {
  if (facts_.playback) return true;
  if (!permissions_.allowed_and_enabled(permission_input)) return false;
  if (facts_.running_without_dialog() && facts_.has("string_input")) {
    sender_.to_peer(text_input_packet_t(sequences_.next_key(), text),
                    session_sender_t::input_queue);
    return true;
  }
  for (const std::uint32_t cp : code_points(text)) {
    if (cp == 0) break;
    key_event_t event;
    event.kind = key_event_t::op_char;
    event.character = cp;
    if (!send_key(event, false)) return false;
    event.flags = key_event_t::flag_key_up;
    if (!send_key(event, false)) return false;
  }
  return true;
}

void input_forwarder_t::send_mobile_key(const key_event_t& event) {
  const std::uint16_t mobile = mobile_key_of(event.key);
  if (mobile == 0 || !facts_.has("android_keys")) return;
  key_event_t mapped;
  mapped.kind = key_event_t::op_key;
  mapped.key = mobile;
  mapped.flags = event.flags & key_event_t::flag_key_up;
  send_key(mapped, true);
}

void input_forwarder_t::notify_layout_change() { sender_.option(14, 0); }

void input_forwarder_t::check_layouts() {
  const std::optional<std::int32_t> changed = layouts_.check_local();
  if (!changed) return;
  // The panel gets the number itself, never a reference into the optional.
  const std::int32_t layout = *changed;
  if (view_.panel != nullptr) view_.panel->local_layout_changed(layout);
  notify_layout_change();
}

}  // namespace app

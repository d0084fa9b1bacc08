#pragma once
// The user's keyboard and pointer input on its way to the peer: which
// events may go, their packets and sequence numbers, plain pointer moves
// thinned to one per 8 ms, the whiteboard riding on pointer events, the
// keyboard mode and the check of both sides' keyboard layouts.

#include <cstdint>
#include <functional>
#include <mutex>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "protocol/peer/input_packets.h"
#include "protocol/records/key_event.h"
#include "session/outgoing/input_sequences.h"
#include "session/outgoing/keyboard_layouts.h"
#include "session/outgoing/pointer_capture.h"
#include "session/outgoing/session_facts.h"
#include "session/outgoing/session_settings.h"
#include "session/outgoing/session_view.h"

namespace app {

// The mobile key of a program key for a peer with "android_keys"; 0 none.
std::uint16_t mobile_key_of(std::uint16_t key);

// The legacy key code of an event for a peer without "keyboard2"; 0 when
// it has none. Characters map only where a key of their own exists.
std::uint8_t legacy_code_of(const key_event_t& event);

class input_forwarder_t {
 public:
  // Monotonic microseconds.
  using clock_t_ = std::function<std::int64_t()>;
  static constexpr std::int64_t move_interval_us = 8000;
  static constexpr std::uint8_t whiteboard_queue = 3;

  // None is owned; `layouts` are the session's.
  input_forwarder_t(const session_facts_t& facts, session_permissions_t& permissions,
                    session_sender_t& sender, session_settings_t& settings, session_view_t& view,
                    pointer_capture_t& capture, input_sequences_t& sequences, clock_t_ clock,
                    keyboard_layouts_t& layouts);

  bool has_keyboard2() const { return facts_.has("keyboard2"); }
  bool has_unicode_keys() const { return has_keyboard2() && facts_.has("keyboard_unicode"); }
  bool sends_characters();

  void send_pointer(std::uint32_t buttons, std::uint16_t x, std::uint16_t y, std::int16_t wheel);
  void send_relative_pointer(std::uint32_t buttons, std::int32_t dx, std::int32_t dy,
                             std::int16_t wheel);
  bool send_key(const key_event_t& event, bool force);
  bool send_text(const base::string_t& text);
  void send_mobile_key(const key_event_t& event);
  // The caller's motion record, numbered by the pointer counter.
  void send_motion_input(const extended_pointer_packet_t& record);
  void notify_layout_change();
  // Runs before keys to a "keyboard2" peer and at session start.
  void check_layouts();

  // The whiteboard: tool (0 none ... 11 pointer), colour of new strokes,
  // and whether a stroke is open.
  void set_whiteboard_tool(std::uint8_t tool);
  // No tool, and every drawing on the peer's screen goes.
  void clear_whiteboard();
  std::uint8_t whiteboard_tool() const { return tool_; }
  void set_drawing_colour(std::uint32_t colour) { colour_ = colour; }
  bool drawing() const { return drawing_; }

  void set_dump_sent_keys(bool on) { dump_keys_ = on; }
  void set_last_position(std::uint16_t x, std::uint16_t y);

 private:
  // False when the whiteboard consumed the event.
  bool whiteboard_filter(std::uint32_t& buttons, std::uint16_t x, std::uint16_t y);
  void end_stroke(std::int32_t x, std::int32_t y, bool flag);
  bool focus_allows(bool force);

  base::logger_t logger_{"input_forwarder"};
  const session_facts_t& facts_;
  session_permissions_t& permissions_;
  session_sender_t& sender_;
  session_settings_t& settings_;
  session_view_t& view_;
  pointer_capture_t& capture_;
  input_sequences_t& sequences_;
  clock_t_ clock_;
  keyboard_layouts_t& layouts_;

  std::int64_t last_accepted_us_;
  std::uint16_t last_x_ = 0;
  std::uint16_t last_y_ = 0;
  std::uint8_t tool_ = 0;
  bool drawing_ = false;
  std::uint32_t colour_ = 0;
  bool dump_keys_ = false;
};

}  // namespace app

#pragma once
// The smaller handlers of the incoming session that decide something on
// their own: the chat text cut, the VPN state, the screen-recording
// requests, the whiteboard packets and privacy mode on. Each works over a
// small interface of the session; all run on the control thread.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/net/ip_address.h"
#include "base/strings/geometry.h"
#include "base/strings/string.h"

namespace app {

inline constexpr std::uint32_t chat_text_limit = 2000;

// At most `limit` bytes, never ending inside a UTF-8 sequence.
base::string_t cut_chat_text(const base::string_t& text, std::uint32_t limit = chat_text_limit);

// The VPN state of packet 0x44 and what it tells the accept window.
class i_vpn_listener_t {
 public:
  virtual ~i_vpn_listener_t() = default;
  virtual void vpn_started(std::uint8_t remote_family) = 0;
  virtual void vpn_stopped() = 0;
};

class vpn_state_t {
 public:
  void on_state(std::uint32_t state, std::uint32_t sub_state, const base::ip_address_t& local,
                const base::ip_address_t& remote, i_vpn_listener_t& listener);
  const base::ip_address_t& local() const { return local_; }
  const base::ip_address_t& remote() const { return remote_; }
  bool addresses_known() const { return known_; }

 private:
  base::ip_address_t local_;
  base::ip_address_t remote_;
  bool known_ = false;
};

// Screen-recording requests (0x7b) by kind.
class i_recording_target_t {
 public:
  virtual ~i_recording_target_t() = default;
  // Kind 4: the stream gate closed, audio stopped.
  virtual void stop_stream() = 0;
  // Kind 7: the display list read again; gives the selected position.
  virtual std::uint32_t refresh_displays() = 0;
  virtual void answer_displays(std::uint32_t position) = 0;
  // Kinds 9 to 12: false without the session's audio.
  virtual bool to_session_audio(std::uint8_t kind) = 0;
  virtual void start_audio() = 0;
  // Kind 13.
  virtual void select_window(std::uint64_t id) = 0;
  virtual void select_display_area(std::uint32_t index, const base::rect_t& area) = 0;
  virtual void select_display(std::uint32_t index) = 0;
};

struct recording_request_t {
  std::uint8_t kind = 0;
  std::uint64_t window = 0;
  base::rect_t area;
  std::uint32_t display = 0;
};

// False for kinds it does not act on (logged).
bool handle_recording_request(const recording_request_t& request, i_recording_target_t& target,
                              base::logger_t& logger);

// The application's whiteboard overlay of this session.
class i_whiteboard_overlay_t {
 public:
  virtual ~i_whiteboard_overlay_t() = default;
  virtual bool busy() = 0;  // the overlay's first query
  virtual void draw(std::uint8_t tool, std::uint32_t value, const base::point_t& at) = 0;
  virtual void pointer(const base::point_t& at) = 0;
  virtual void line(const base::point_t& to) = 0;
  virtual void stroke_end() = 0;
  virtual void commit() = 0;
  virtual void clear() = 0;
};

class whiteboard_router_t {
 public:
  static constexpr std::uint8_t clear_kind = 10;

  explicit whiteboard_router_t(i_whiteboard_overlay_t& overlay) : overlay_(overlay) {}

  // `allowed`: permission 8; `origin`: the selected display's top-left.
  void on_stroke_start(std::uint32_t value, base::point_t at, bool allowed, base::point_t origin);
  // A release ends the shape with or without the permission.
  void on_stroke_end(base::point_t at, bool last, base::point_t origin);
  void on_tool(std::uint8_t kind, bool allowed);
  // The pointer feature's pointer on the whiteboard; without the permission
  // it ends a shape being drawn and is dropped otherwise.
  void on_pointer(base::point_t at, bool allowed);
  std::uint8_t tool() const { return tool_; }

 private:
  i_whiteboard_overlay_t& overlay_;
  std::uint8_t tool_ = 0;
};

// Privacy mode on, step by step.
class i_privacy_env_t {
 public:
  virtual ~i_privacy_env_t() = default;
  virtual bool has_desktop() = 0;
  virtual void start_privacy() = 0;
  virtual bool privacy_active() = 0;
  // The local input block; gives whether it took.
  virtual bool block_local_input() = 0;
  virtual void set_monitor_enabled(bool enabled) = 0;
  virtual void take_audio_gate() = 0;
};

class privacy_switch_t {
 public:
  bool enable(i_privacy_env_t& env, base::logger_t& logger);
  bool engaged() const { return engaged_; }
  bool input_blocked() const { return input_blocked_; }
  void reset() { engaged_ = input_blocked_ = false; }
  // Privacy mode off: gives whether it held the local input block, which
  // the caller then undoes; the next start blocks input again.
  bool disengage() {
    const bool held = engaged_ && input_blocked_;
    reset();
    return held;
  }

 private:
  bool engaged_ = false;
  bool input_blocked_ = false;
};

}  // namespace app

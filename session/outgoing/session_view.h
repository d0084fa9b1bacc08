#pragma once
// What the outgoing session's settings, actions and input need of the
// remote image and of the display panel of the session window. Either may
// be absent; the component lock guards their use.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace app {

// How long the view waits before it follows the remote cursor or focus to
// another monitor: after any switch, after a cursor switch, after a focus
// switch.
struct monitor_switch_timeouts_t {
  std::chrono::milliseconds after_switch{0};
  std::chrono::milliseconds after_mouse{0};
  std::chrono::milliseconds after_focus{0};
  bool operator==(const monitor_switch_timeouts_t&) const = default;
};

class i_remote_image_t {
 public:
  virtual ~i_remote_image_t() = default;
  // 0 remote cursor hidden, 1 and 2 shown.
  virtual std::uint32_t cursor_option() = 0;
  virtual void set_cursor_option(std::uint32_t option) = 0;
  virtual bool follow_cursor() = 0;
  virtual void set_follow_cursor(bool on) = 0;
  virtual bool move_size_helper() = 0;
  virtual void set_move_size_helper(bool on) = 0;
  // The remote image's own numbering: 0 original size, 1 stretch, 2 shrink.
  virtual std::uint32_t view_mode() = 0;
  virtual void set_view_mode(std::uint32_t mode) = 0;
  virtual bool follow_focus() = 0;
  virtual void set_follow_focus(bool on) = 0;
  virtual void set_night_mode(bool on) = 0;
  virtual void set_monitor_switch_timeouts(const monitor_switch_timeouts_t& timeouts) = 0;
  virtual bool has_focus() = 0;
  virtual void refresh_cursor() = 0;
  // The monitor shown: asked for (the peer hears of it unless this is a
  // playback), as the view reports it, as last asked for.
  virtual void select_display(std::uint32_t display) = 0;
  virtual std::uint32_t display() = 0;
  virtual std::uint32_t requested_display() = 0;
  // The view's current viewport; 0 without one.
  virtual std::int32_t current_viewport_index() = 0;
  // Rebuilds the renderer with the flag (the full-screen presentation):
  // false while a rebuild is pending or when the flag is already so.
  virtual bool rebuild_renderer(bool flag) = 0;
  virtual bool renderer_flag() = 0;
  // The next picture is saved as a screenshot.
  virtual void request_screenshot() = 0;
  // The peer's flag of the current viewport (its notice class 13).
  virtual void set_viewport_flag(bool on) = 0;
  virtual bool viewport_flag() = 0;
};

// One viewport of the panel: the remote size and where it is shown.
struct viewport_geometry_t {
  std::int32_t remote_width = 0;
  std::int32_t remote_height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  // The view's origin is known.
  bool has_origin = false;
};

class i_display_panel_t {
 public:
  virtual ~i_display_panel_t() = default;
  virtual void check_string_compose(std::int32_t peer_layout) = 0;
  virtual void set_key_suppression(bool on) = 0;
  virtual void show_keyboard(bool on) = 0;
  virtual bool keyboard_shown() = 0;
  virtual void local_layout_changed(std::int32_t layout) = 0;
  // The local layout at the session start; answers the keyboard mode
  // (0 automatic, 1 and 2 fixed).
  virtual std::uint32_t keyboard_layout(std::int32_t layout) = 0;
  virtual void relative_mouse_prompt(int kind) = 0;
  virtual void relative_input_started() = 0;
  virtual void relative_input_ended() = 0;
  // The local pointer: each answers whether the panel did it.
  virtual bool move_pointer(std::int32_t x, std::int32_t y) = 0;
  virtual bool show_cursor(bool on) = 0;
  virtual bool confine_cursor(bool on) = 0;
  virtual void capture_notice(int value) = 0;
  // The current viewport; false when the panel has none.
  virtual bool current_viewport(viewport_geometry_t& geometry) = 0;
  // The active content's kind and view number; false when it gives none.
  virtual bool active_content(std::int32_t& kind, std::int32_t& view) = 0;
  // The drawing view's size; false without one.
  virtual bool view_size(std::uint32_t& width, std::uint32_t& height) = 0;
  // The session's whiteboard tool changed (also by itself: Escape or a
  // right click picks the pointer), for the palette to show.
  virtual void whiteboard_tool_changed(std::uint8_t tool) { (void)tool; }
};

// The remote image and panel of one session.
struct session_view_t {
  std::recursive_mutex component_lock;
  i_remote_image_t* image = nullptr;
  i_display_panel_t* panel = nullptr;
};

}  // namespace app

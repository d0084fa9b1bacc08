#pragma once
// Relative pointer input (session option 23) and the capture of the local
// pointer for the remote screen, with the remote-cursor option that goes
// with it, and game mode (relative input with the video encoding mode).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "session/outgoing/session_facts.h"
#include "session/outgoing/session_settings.h"
#include "session/outgoing/session_view.h"

namespace app {

// A position in the peer's screen coordinates.
struct remote_point_t {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Where a point of the peer's screen shows in the local view; none when
// the view's origin is unknown or the viewport has no remote size.
std::optional<remote_point_t> local_point_of(const viewport_geometry_t& viewport,
                                             const remote_point_t& remote);

class pointer_capture_t {
 public:
  // None is owned.
  pointer_capture_t(const session_facts_t& facts, session_permissions_t& permissions,
                    session_sender_t& sender, session_settings_t& settings, session_view_t& view);

  bool relative_mouse_available() const;
  bool relative_mouse() const { return relative_.load(); }
  // The session posts this to its main thread.
  void set_relative_mouse(bool on, bool confirmed);
  bool pointer_captured() const { return captured_.load(); }
  void set_pointer_capture(bool capture, bool keep_cursor,
                           std::optional<remote_point_t> position = std::nullopt);
  // Held while a capture change runs; the pointer events test it.
  bool capture_changing();

  bool game_mode_available() const;
  bool game_mode() const;
  void set_game_mode(bool on);

  // The local pointer: each needs the remote image's focus and input that
  // is allowed and not disabled (showing also runs without focus).
  void move_local_pointer(std::int32_t x, std::int32_t y);
  void show_local_cursor(bool on);
  void confine_local_cursor(bool on);

  // Told of the position a release moved the pointer to, so the pointer
  // filter compares with it.
  std::function<void(std::int32_t, std::int32_t)> on_pointer_moved;

 private:
  bool may_use_pointer();

  const session_facts_t& facts_;
  session_permissions_t& permissions_;
  session_sender_t& sender_;
  session_settings_t& settings_;
  session_view_t& view_;
  std::atomic<bool> relative_{false};
  std::atomic<bool> captured_{false};
  bool remembered_ = false;
  std::mutex capture_lock_;
};

}  // namespace app

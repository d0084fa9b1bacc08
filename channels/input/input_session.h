#pragma once
// What the input features need of their incoming session: its permissions,
// its idea of the local user, its remote-input clock and its viewport.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace app {

struct screen_point_t {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const screen_point_t&) const = default;
};

// The remote user's pointer drawn over the controlled screens instead of
// moving the real one.
class i_user_pointer_overlay_t {
 public:
  virtual ~i_user_pointer_overlay_t() = default;
  virtual void show() = 0;
  virtual void move(const screen_point_t& point, std::uint32_t buttons) = 0;
};

class i_input_session_t {
 public:
  virtual ~i_input_session_t() = default;
  // The time of the last remote input (the remote-input clock).
  virtual void record_remote_input() = 0;
  // No local mouse activity for the idle window.
  virtual bool local_user_idle() = 0;
  // The "sas" permission, both supported and allowed.
  virtual bool secure_attention_allowed() = 0;
  // The "modify_forbidden_windows" permission, both supported and allowed.
  virtual bool may_modify_forbidden_windows() = 0;
  // The session's pointer interceptor takes pointer input.
  virtual bool pointer_taken() { return false; }
  virtual void intercept_point(const screen_point_t& /*point*/) {}
  // An overlay named by the peer's display name and the session's number;
  // null when the session cannot show one.
  virtual std::unique_ptr<i_user_pointer_overlay_t> make_user_pointer_overlay() { return nullptr; }
  // Every remote pointer position on the screen, injected or not (the
  // whiteboard's strokes follow it).
  virtual void pointer_moved(const screen_point_t& /*point*/) {}
  // The capture area's origin; none without a desktop component.
  virtual std::optional<screen_point_t> capture_origin() = 0;
  // Transmitted image pixels per screen pixel; none for (1, 1).
  virtual std::optional<std::pair<float, float>> image_scale() = 0;
};

}  // namespace app

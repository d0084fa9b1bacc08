#pragma once
// What the input features need of their incoming session: its permissions,
// its idea of the local user, its remote-input clock and its viewport.

#include <cstdint>
#include <optional>
#include <utility>

namespace app {

struct screen_point_t {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const screen_point_t&) const = default;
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
  // The capture area's origin; none without a desktop component.
  virtual std::optional<screen_point_t> capture_origin() = 0;
  // Transmitted image pixels per screen pixel; none for (1, 1).
  virtual std::optional<std::pair<float, float>> image_scale() = 0;
};

}  // namespace app

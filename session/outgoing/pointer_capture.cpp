/*
 * Runs relative mouse input and the capture of the local pointer that goes with it. Relative mouse
 * is switched on first, by a confirmed call with input permission, and a new capture is refused
 * without it; turning it off releases the capture and restores the stored view mode.
 * set_pointer_capture() picks one of three outcomes, then applies the cursor option, the pointer's
 * place, the confinement and the view mode. It takes capture_lock_ before component_lock, so
 * callers must not hold the second on entry.
 */
#include "session/outgoing/pointer_capture.h"

#include <cmath>

namespace app {

std::optional<remote_point_t> local_point_of(const viewport_geometry_t& v,
                                             const remote_point_t& remote) {
  if (!v.has_origin || v.remote_width <= 0 || v.remote_height <= 0) return std::nullopt;
  // With a view from 10 to 510, a remote width of 1000, x = 333 and an origin of 100: 500 * 333 /
  // 1000 = 166.5 is cut to 166, which gives 276.
  const double x = v.left +
                   std::trunc(static_cast<double>(v.right - v.left) * remote.x / v.remote_width) +
                   v.origin_x;
  const double y = v.top +
                   std::trunc(static_cast<double>(v.bottom - v.top) * remote.y / v.remote_height) +
                   v.origin_y;
  return remote_point_t{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

pointer_capture_t::pointer_capture_t(const session_facts_t& facts,
                                     session_permissions_t& permissions, session_sender_t& sender,
                                     session_settings_t& settings, session_view_t& view)
    : facts_(facts), permissions_(permissions), sender_(sender), settings_(settings), view_(view) {}

bool pointer_capture_t::relative_mouse_available() const {
  return facts_.running_without_dialog() && facts_.has("relative_mouse_input");
}

bool pointer_capture_t::game_mode_available() const {
  return relative_mouse_available() && settings_.video_mode_available();
}

bool pointer_capture_t::game_mode() const {
  return relative_mouse() && settings_.encoding_mode() == 1;
}

void pointer_capture_t::set_game_mode(bool on) {
  if (!game_mode_available()) return;
  // The encoding mode changes at once; relative mouse does not change here, the panel is just
  // prompted when it differs from `on`.
  settings_.set_encoding_mode(on ? 1 : 0);
  if (relative_mouse() == on) return;
  if (permissions_.allowed_and_enabled(permission_input) && view_.panel != nullptr) {
    view_.panel->relative_mouse_prompt(1);
  }
}

void pointer_capture_t::set_relative_mouse(bool on, bool confirmed) {
  if (relative_mouse() == on || !relative_mouse_available()) return;
  if (on) {
    if (!permissions_.allowed_and_enabled(permission_input)) return;
    // Without confirmation nothing is switched: the panel is prompted, and it takes a further call
    // with `confirmed` set.
    if (!confirmed) {
      if (view_.panel != nullptr) view_.panel->relative_mouse_prompt(0);
      return;
    }
  }
  // Stored before the capture below, which set_pointer_capture() refuses while relative mouse is
  // off.
  relative_.store(on);
  sender_.option_even_in_playback(23, on ? 1 : 0);
  if (on) {
    if (!settings_.auto_mouse_capture()) set_pointer_capture(true, false);
    if (view_.panel != nullptr) view_.panel->relative_input_started();
    return;
  }
  // Done before component_lock is taken here, which keeps the lock order. keep_cursor has no
  // effect on a release.
  if (pointer_captured()) set_pointer_capture(false, true);
  // Capturing may have moved the view from mode 0 to 2, so the stored mode is put back.
  const std::uint32_t mode = image_view_mode(settings_.store().read_number(
      setting_keys::view_mode.global_key, setting_keys::view_mode.session_key));
  {
    std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
    if (view_.image != nullptr && view_.image->view_mode() != mode) {
      view_.image->set_view_mode(mode);
    }
  }
  if (view_.panel != nullptr) view_.panel->relative_input_ended();
}

bool pointer_capture_t::capture_changing() {
  // A failed try_lock means a change is under way. The answer can be outdated on return, and the
  // thread inside set_pointer_capture() must not ask, since it already owns the mutex.
  if (!capture_lock_.try_lock()) return true;
  capture_lock_.unlock();
  return false;
}

void pointer_capture_t::set_pointer_capture(bool capture, bool keep_cursor,
                                            std::optional<remote_point_t> position) {
  std::lock_guard<std::mutex> guard(capture_lock_);
  {
    std::lock_guard<std::recursive_mutex> component(view_.component_lock);
    if (view_.image == nullptr) return;
  }
  // Just a capture needs these; a release goes on even after the permission is gone.
  if (capture && (!relative_mouse() || !permissions_.allowed_not_disabled(permission_input))) {
    return;
  }
  // Kept apart because `position` may be reset below, while the end of the method still needs to
  // know.
  const bool had_position = position.has_value();
  enum { hide_cursor, keep_the_cursor, move_pointer } next = move_pointer;
  bool now_captured = false;
  if (position && remembered_) {
    // A remembered state takes the position's place.
    position.reset();
    next = capture ? hide_cursor : keep_the_cursor;
  } else {
    if (capture == pointer_captured()) return;
    if (!capture) {
      // Capturing overwrote the cursor option with 0 or 1; the stored choice comes back here.
      settings_.apply_cursor_option(settings_.store().read_number(
          setting_keys::cursor_option.global_key, setting_keys::cursor_option.session_key));
      next = move_pointer;
    } else {
      next = keep_cursor ? keep_the_cursor : hide_cursor;
    }
  }
  if (next == hide_cursor) {
    if (settings_.cursor_option() != 0) settings_.apply_cursor_option(0);
    now_captured = true;
  } else if (next == keep_the_cursor) {
    if (settings_.cursor_option() != 1) settings_.apply_cursor_option(1);
    now_captured = true;
  }
  if (position && !now_captured && view_.panel != nullptr) {
    viewport_geometry_t viewport;
    if (view_.panel->current_viewport(viewport)) {
      if (const std::optional<remote_point_t> target = local_point_of(viewport, *position)) {
        move_local_pointer(target->x, target->y);
        // The callback gets the remote coordinates, not the converted local ones.
        if (on_pointer_moved) on_pointer_moved(position->x, position->y);
      }
    }
  }
  if (!now_captured) {
    confine_local_cursor(false);
    show_local_cursor(true);
  } else {
    show_local_cursor(false);
    confine_local_cursor(true);
    if (view_.panel != nullptr) view_.panel->capture_notice(0);
    std::lock_guard<std::recursive_mutex> component(view_.component_lock);
    // The image is tested again because component_lock was released after the first test.
    if (view_.image != nullptr && view_.image->view_mode() == 0) view_.image->set_view_mode(2);
  }
  captured_.store(now_captured);
  // A call with a position is temporary: remembered_ stays as the last completed call without one
  // left it.
  if (!had_position) remembered_ = now_captured;
}

bool pointer_capture_t::may_use_pointer() {
  std::lock_guard<std::recursive_mutex> component(view_.component_lock);
  return view_.image != nullptr && view_.image->has_focus() &&
         permissions_.allowed_not_disabled(permission_input);
}

void pointer_capture_t::move_local_pointer(std::int32_t x, std::int32_t y) {
  if (may_use_pointer() && view_.panel != nullptr) view_.panel->move_pointer(x, y);
}

void pointer_capture_t::show_local_cursor(bool on) {
  // Showing skips the focus and permission test, so a session that lost either can still bring the
  // cursor back.
  if ((on || may_use_pointer()) && view_.panel != nullptr) view_.panel->show_cursor(on);
}

void pointer_capture_t::confine_local_cursor(bool on) {
  if (may_use_pointer() && view_.panel != nullptr) view_.panel->confine_cursor(on);
}

}  // namespace app

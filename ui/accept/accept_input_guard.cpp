#include "ui/accept/accept_input_guard.h"

namespace ui {

void accept_input_guard_t::set_window(accept_window_t* window) {
  frame_id_.store(window != nullptr ? static_cast<std::uint64_t>(window->window()->winId()) : 0);
  window_.store(window);
}

bool accept_input_guard_t::topmost_at(int x, int y) {
  const std::uint64_t frame = frame_id_.load();
  return stack_ && frame != 0 && stack_->topmost_at(frame, x, y);
}

bool accept_input_guard_t::blocks_pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons) {
  // A peer's click must not choose the item the local user points at.
  if (const backend_menu_t* menu = menu_.load(); menu != nullptr && menu->item_highlighted())
    return true;
  accept_window_t* window = window_.load();
  if (window == nullptr) return false;
  bool blocked = false;
  return !window->filter_pointer(x, y, buttons, blocked);
}

bool accept_input_guard_t::holds_keys() {
  accept_window_t* window = window_.load();
  if (window == nullptr) return false;
  // The server's focus of this very moment: the window's own view of it
  // may be a moment old when another program takes the focus.
  if (stack_) return window->shows() && stack_->has_focus(frame_id_.load());
  return window->holds_keys();
}

}  // namespace ui

#pragma once
// The injector's guard over the accept window: an injected press or wheel
// turn on one of its controls is held off when its window is the topmost
// at the point (the server's stacking order), and injected key presses
// wait while one of its controls has the input focus.

#include <atomic>
#include <cstdint>
#include <memory>

#include "channels/input/input_injector.h"
#include "platform/display/window_stack.h"
#include "ui/accept/accept_window.h"
#include "ui/accept/backend_menu.h"

namespace ui {

class accept_input_guard_t final : public app::i_input_guard_t {
 public:
  // `stack` may be null (the window's frame alone decides then).
  explicit accept_input_guard_t(std::unique_ptr<platform::i_window_stack_t> stack)
      : stack_(std::move(stack)) {}

  // Main thread; null lets everything pass. The window outlives its use.
  void set_window(accept_window_t* window);
  // Main thread; null: no menu bar. While it has a highlighted item no
  // injected press goes through.
  void set_menu(const backend_menu_t* menu) { menu_.store(menu); }
  // For the window's environment: whether its frame is topmost there.
  bool topmost_at(int x, int y);

  // Any thread.
  bool blocks_pointer(std::int32_t x, std::int32_t y, std::uint32_t buttons) override;
  bool holds_keys() override;

 private:
  std::unique_ptr<platform::i_window_stack_t> stack_;
  std::atomic<accept_window_t*> window_{nullptr};
  std::atomic<const backend_menu_t*> menu_{nullptr};
  std::atomic<std::uint64_t> frame_id_{0};
};

}  // namespace ui

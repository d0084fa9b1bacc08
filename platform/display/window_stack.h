#pragma once
// Which top-level window of the display lies on top at a screen point, by
// the server's stacking order: how the controlled side tells that an
// injected click would land on one of its own windows.

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class i_window_stack_t {
 public:
  virtual ~i_window_stack_t() = default;
  // Whether the topmost viewable top-level window at the root point (x, y)
  // is the one that holds `window` (a client's window id, reparented by a
  // window manager or not). False when that cannot be told.
  virtual bool topmost_at(std::uint64_t window, std::int32_t x, std::int32_t y) = 0;
  // Whether the server's input focus lies in the top-level window that
  // holds `window`.
  virtual bool has_focus(std::uint64_t window) = 0;
  // The viewable top-level client windows that take a polite close
  // (WM_DELETE_WINDOW), but for the one holding `except`, top first.
  virtual std::vector<std::uint64_t> closable_windows(std::uint64_t except) = 0;
  // Asks the window's client to close it (never a kill); false when the
  // request could not be sent.
  virtual bool ask_to_close(std::uint64_t window) = 0;
};

// Over its own connection to the server in DISPLAY; null without one.
std::unique_ptr<i_window_stack_t> make_x11_window_stack();

}  // namespace platform

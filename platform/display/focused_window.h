#pragma once
// Where the window with the keyboard focus lies, so the controlling side can
// turn its view to the monitor the local user works on.

#include <memory>
#include <optional>

#include "platform/display/rect.h"

namespace platform {

class i_focused_window_source_t {
 public:
  virtual ~i_focused_window_source_t() = default;
  // The focused top-level window's bounds in root-window pixels; none when
  // no window has the focus or it cannot be told.
  virtual std::optional<rect_t> focused_window() = 0;
};

// The window manager's active window (_NET_ACTIVE_WINDOW) of the server in
// DISPLAY, else the server's input focus; null without a server.
std::unique_ptr<i_focused_window_source_t> make_x11_focused_window_source();

}  // namespace platform

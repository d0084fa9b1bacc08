#pragma once
// Internal to the X11 backends: the XFixes cursor picture.

#include <X11/Xlib.h>

#include <optional>

#include "platform/display/cursor.h"

namespace platform::x11 {

// True when the server has XFixes 2 or later; `event_base` its first event.
bool has_xfixes(Display* display, int* event_base);

// The current cursor as XFixes gives it, in B, G, R, A bytes.
std::optional<cursor_image_t> read_cursor(Display* display);

}  // namespace platform::x11

#pragma once
// Internal to the X11 backends: a window pointer made from a picture with
// alpha, through XRender (the core protocol's pointers have one bit).

#include <X11/Xlib.h>

#include "platform/render/render_surface.h"

namespace platform::x11 {

// A cursor on `drawable`'s screen showing `picture`; 0 when the picture is
// empty or above 256 pixels a side, or the server has no XRender. The
// caller frees it with XFreeCursor.
Cursor make_argb_cursor(Display* display, Drawable drawable, const cursor_view_t& picture);

}  // namespace platform::x11

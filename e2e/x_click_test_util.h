#pragma once
// A click of the test's XTest device, as the machine's own user at its
// console. Include after gtest: Xlib's macros would rename its identifiers.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <utility>

namespace e2e {

inline void local_click(Display* display, std::pair<int, int> at) {
  XTestFakeMotionEvent(display, -1, at.first, at.second, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
}

}  // namespace e2e

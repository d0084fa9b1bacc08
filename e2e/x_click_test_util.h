#pragma once
// A click of the test's XTest device, as the machine's own user at its
// console. Include after gtest: Xlib's macros would rename its identifiers.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/types.h>

#include <utility>

namespace e2e {

inline void local_click(Display* display, std::pair<int, int> at) {
  XTestFakeMotionEvent(display, -1, at.first, at.second, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
}

// Brings the top-level windows of process `pid` (by their _NET_WM_PID) to
// the front, as a user does before clicking into one: without a window
// manager a window another process maps later covers them.
inline void raise_windows_of(Display* display, pid_t pid) {
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  if (wm_pid == None) return;
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &count) == 0)
    return;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid)
        XRaiseWindow(display, children[i]);
      XFree(data);
    }
  }
  if (children != nullptr) XFree(children);
  XSync(display, False);
}

}  // namespace e2e

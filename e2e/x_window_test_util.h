#pragma once
// A small window of the test's own on a machine's X server that holds the
// keyboard focus and records what reaches it: key presses and releases with
// the key symbol the server's layout gives them, button presses and
// releases. Injected input from a session lands here as a user's would.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/x_screen_test_util.h"

namespace e2e {

struct x_input_seen_t {
  int type = 0;           // KeyPress, KeyRelease, ButtonPress, ButtonRelease
  unsigned detail = 0;    // the key code or the button
  unsigned long sym = 0;  // keys: the symbol with the modifiers applied
  unsigned state = 0;     // the modifiers and buttons held
  int x = 0, y = 0;       // buttons: root-window pixels
  bool operator==(const x_input_seen_t&) const = default;
};

class x_test_window_t {
 public:
  x_test_window_t(const std::string& display, int netns_fd, int x, int y, int width, int height)
      : own_(display, netns_fd) {
    if (!own_.screen().open()) return;
    Display* d = own_.display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x406080;
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    own_.hold(XCreateWindow(d, own_.screen().root(), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                            &attributes));
    const Window window = own_.window();
    XMapRaised(d, window);
    XSync(d, False);
    // Mapped at once (no window manager); focus only once it is viewable.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    XEvent event;
    while (!mapped_ && std::chrono::steady_clock::now() < end) {
      if (XCheckTypedWindowEvent(d, window, MapNotify, &event)) {
        mapped_ = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (mapped_) XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    // Xlib fetches its copy of the keyboard map at the first lookup and
    // only then asks for the map's changes: a key remapped while that first
    // lookup runs stays unmapped in the copy. Fetched now, before any key
    // comes, as toolkits do at their start.
    XKeyEvent probe{};
    probe.type = KeyPress;
    probe.display = d;
    probe.keycode = 38;
    char text[8];
    KeySym sym = NoSymbol;
    XLookupString(&probe, text, sizeof text, &sym, nullptr);
    XSync(d, False);
  }

  bool ready() const { return mapped_; }
  // Whether the window holds the focus still (a client could take it).
  bool focused() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(own_.display(), &focus, &revert);
    return focus == own_.window();
  }
  Window id() const { return own_.window(); }
  // Takes the keyboard focus, as a click on it would.
  void focus() {
    XSetInputFocus(own_.display(), own_.window(), RevertToPointerRoot, CurrentTime);
    XSync(own_.display(), False);
  }

  // What reached the window since the last call; waits (at most `ms`)
  // until there are `count` events.
  std::vector<x_input_seen_t> take(std::size_t count, int ms) {
    Display* d = own_.display();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen_.size() < count && std::chrono::steady_clock::now() < end) {
      if (XPending(d) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      XEvent event;
      XNextEvent(d, &event);
      x_input_seen_t seen;
      seen.type = event.type;
      if (event.type == KeyPress || event.type == KeyRelease) {
        char text[8];
        KeySym sym = NoSymbol;
        XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
        seen.detail = event.xkey.keycode;
        seen.sym = sym;
        seen.state = event.xkey.state;
      } else if (event.type == ButtonPress || event.type == ButtonRelease) {
        seen.detail = event.xbutton.button;
        seen.state = event.xbutton.state;
        seen.x = event.xbutton.x_root;
        seen.y = event.xbutton.y_root;
      } else {
        continue;
      }
      seen_.push_back(seen);
    }
    std::vector<x_input_seen_t> out;
    out.swap(seen_);
    return out;
  }

 private:
  x_own_window_t own_;
  bool mapped_ = false;
  std::vector<x_input_seen_t> seen_;
};

}  // namespace e2e

#pragma once
// A client of a test's own X server that acts as the person at the
// keyboard: finds a process's window, focuses it and types through XTest.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>

namespace app::test {

// A client of the test's server acting as the person at the keyboard.
class typist_t {
 public:
  explicit typist_t(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~typist_t() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  typist_t(const typist_t&) = delete;
  typist_t& operator=(const typist_t&) = delete;

  bool open() const { return display_ != nullptr; }

  // The mapped top-level window of process `pid`, 0 when there is none;
  // with `topmost` the one highest in the stacking order (a sheet over its
  // window), else the lowest.
  Window window_of(pid_t pid, bool topmost = false) {
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
    if (pid_atom == None) return 0;
    // A window listed may be gone when asked about (a sheet closing): Xlib's
    // own handler would end the test.
    struct errors_ignored_t {
      Display* display;
      XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
      ~errors_ignored_t() {
        XSync(display, False);
        XSetErrorHandler(before);
      }
    } const ignored{display_};
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
      return 0;
    }
    for (unsigned int i = 0; i < count && (found == 0 || topmost); ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable || attributes.width < 100) {
        continue;
      }
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &left, &data) == Success &&
          data != nullptr) {
        if (items == 1 && format == 32 &&
            static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
          found = children[i];
        }
        XFree(data);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Gives the window the keyboard, as a window manager would.
  void focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  // Types `text` (letters, digits, punctuation of the US layout), then Return.
  void type_line(const std::string& text) {
    for (char c : text)
      press(XStringToKeysym(std::string(1, c).c_str()) != NoSymbol
                ? XStringToKeysym(std::string(1, c).c_str())
                : static_cast<KeySym>(static_cast<unsigned char>(c)));
    press(XK_Return);
  }

  // Types `text` without Return.
  void type_keys(const std::string& text) {
    for (char c : text)
      press(XStringToKeysym(std::string(1, c).c_str()) != NoSymbol
                ? XStringToKeysym(std::string(1, c).c_str())
                : static_cast<KeySym>(static_cast<unsigned char>(c)));
  }
  // One key, `count` times.
  void key(KeySym symbol, int count = 1) {
    for (int i = 0; i < count; ++i) press(symbol);
  }

  // A left click at (x, y) of `window`.
  void click(Window window, int x, int y) { click_button(window, x, y, 1); }
  // A right click (the context menu's).
  void right_click(Window window, int x, int y) { click_button(window, x, y, 3); }

 private:
  void click_button(Window window, int x, int y, unsigned button) {
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y,
                          &child);
    XTestFakeMotionEvent(display_, -1, root_x, root_y, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
  }

  void press(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0) return;
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != symbol;
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XSync(display_, False);
    // One key at a time, as a person types: Qt reads each before the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }

  Display* display_;
};

}  // namespace app::test

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <utility>

#include "platform/clock_source.h"
#include "platform/input/input_recorder.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

constexpr long recorded_events = KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                 ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;

class x11_input_recorder_t : public i_input_recorder_t {
 public:
  x11_input_recorder_t(x11::display_ptr_t display, Window window)
      : display_(std::move(display)), window_(window) {}
  ~x11_input_recorder_t() override {
    if (!x11::connection_lost(display_.get())) XDestroyWindow(display_.get(), window_);
  }

  std::vector<recorded_input_t> take(std::size_t count, std::chrono::milliseconds limit) override {
    Display* d = display_.get();
    const std::uint64_t end =
        system_monotonic_us() + static_cast<std::uint64_t>(limit.count()) * 1000;
    while (noted_.size() < count && !x11::connection_lost(d)) {
      if (XPending(d) == 0) {
        const std::uint64_t now = system_monotonic_us();
        if (now >= end) break;
        pollfd entry{ConnectionNumber(d), POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>((end - now) / 1000) + 1);
        continue;
      }
      XEvent event;
      XNextEvent(d, &event);
      note(event);
    }
    return std::exchange(noted_, {});
  }

 private:
  void note(XEvent& event) {
    recorded_input_t input;
    switch (event.type) {
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        return;
      case KeyPress:
      case KeyRelease: {
        KeySym keysym = NoSymbol;
        char text[8];
        XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        input.kind = event.type == KeyPress ? recorded_input_t::kind_t::key_press
                                            : recorded_input_t::kind_t::key_release;
        input.code = static_cast<std::uint32_t>(keysym);
        input.state = event.xkey.state;
        input.x = event.xkey.x_root;
        input.y = event.xkey.y_root;
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        input.kind = event.type == ButtonPress ? recorded_input_t::kind_t::button_press
                                               : recorded_input_t::kind_t::button_release;
        input.code = event.xbutton.button;
        input.state = event.xbutton.state;
        input.x = event.xbutton.x_root;
        input.y = event.xbutton.y_root;
        break;
      case MotionNotify:
        input.state = event.xmotion.state;
        input.x = event.xmotion.x_root;
        input.y = event.xmotion.y_root;
        break;
      default:
        return;
    }
    noted_.push_back(input);
  }

  x11::display_ptr_t display_;
  Window window_;
  std::vector<recorded_input_t> noted_;
};

}  // namespace

std::unique_ptr<i_input_recorder_t> make_x11_input_recorder() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  Display* d = display.get();
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = recorded_events;
  const Window window =
      XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                    static_cast<unsigned>(DisplayHeight(d, screen)), 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(d, window);
  // Focus only once the window is viewable.
  for (int round = 0; round < 200; ++round) {
    XEvent event;
    if (XCheckTypedWindowEvent(d, window, MapNotify, &event)) break;
    ::poll(nullptr, 0, 5);
  }
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  // Xlib takes the keyboard map, and from then on its changes, at the first
  // lookup: a client reads keys from its start, as toolkits do.
  XKeyEvent probe{};
  probe.type = KeyPress;
  probe.display = d;
  probe.keycode = 38;
  KeySym keysym = NoSymbol;
  char text[8];
  XLookupString(&probe, text, sizeof text, &keysym, nullptr);
  XSync(d, False);
  return std::make_unique<x11_input_recorder_t>(std::move(display), window);
}

}  // namespace platform

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/display/monitors.h"
#include "platform/x11/event_loop.h"
#include "platform/x11/monitor_list.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace x11 {

std::vector<monitor_t> list_monitors(Display* display) {
  std::vector<monitor_t> result;
  error_scope_t scope(display);
  const Window root = DefaultRootWindow(display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  const bool monitors = XRRQueryExtension(display, &event_base, &error_base) &&
                        XRRQueryVersion(display, &major, &minor) &&
                        (major > 1 || (major == 1 && minor >= 5));
  if (monitors) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; i < count && info != nullptr; ++i) {
      monitor_t monitor;
      // A monitor of an output keeps that output's id (the id the display
      // list uses); a virtual one without outputs is known by its name atom.
      monitor.id = info[i].noutput > 0 ? static_cast<std::uint32_t>(info[i].outputs[0])
                                       : static_cast<std::uint32_t>(info[i].name);
      monitor.name = monitor_name(monitor.id);
      monitor.bounds =
          rect_t{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
      monitor.is_main = info[i].primary != 0;
      if (!monitor.bounds.empty()) result.push_back(std::move(monitor));
    }
    if (info != nullptr) XRRFreeMonitors(info);
  }
  if (result.empty()) {
    monitor_t screen;
    screen.id = 1;
    screen.name = monitor_name(1);
    screen.bounds = rect_t{0, 0, DisplayWidth(display, DefaultScreen(display)),
                           DisplayHeight(display, DefaultScreen(display))};
    result.push_back(std::move(screen));
  }
  order_monitors(result);
  return result;
}

int randr_event_base(Display* display) {
  int event_base = 0;
  int error_base = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return -1;
  return event_base;
}

bool is_monitor_change(const XEvent& event, int randr_base, Window root) {
  if (randr_base >= 0 &&
      (event.type == randr_base + RRScreenChangeNotify || event.type == randr_base + RRNotify)) {
    return true;
  }
  return event.type == ConfigureNotify && event.xconfigure.window == root;
}

}  // namespace x11

namespace {

class x11_watch_t : public i_monitor_source_t::watch_t {
 public:
  // Reads every event waiting; whether one of them told of a change. The
  // root's other events are none: a client message sent to the root (as Qt
  // sends when it shows a window) would make every overlay shown make the
  // overlays anew, for ever.
  static bool drain(Display* d, int event_base) {
    bool any = false;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      XRRUpdateConfiguration(&event);
      any = x11::is_monitor_change(event, event_base, DefaultRootWindow(d)) || any;
    }
    return any;
  }

  x11_watch_t(x11::display_ptr_t display, std::function<void()> changed) {
    Display* d = display.get();
    event_base_ = x11::randr_event_base(d);
    if (event_base_ >= 0) {
      XRRSelectInput(d, DefaultRootWindow(d),
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
    XFlush(d);
    loop_.start(std::move(display), "monitors",
                [changed = std::move(changed), event_base = event_base_](Display* d) {
                  if (d == nullptr) return -1;
                  if (drain(d, event_base)) changed();
                  return 500;
                });
  }

 private:
  int event_base_ = -1;
  x11::event_loop_t loop_;
};

class x11_monitor_source_t : public i_monitor_source_t {
 public:
  std::vector<monitor_t> monitors() override {
    x11::display_ptr_t display = x11::open_display();
    if (!display) return {};
    return x11::list_monitors(display.get());
  }

  std::unique_ptr<watch_t> watch(std::function<void()> changed) override {
    x11::display_ptr_t display = x11::open_display();
    if (!display) return nullptr;
    return std::make_unique<x11_watch_t>(std::move(display), std::move(changed));
  }
};

}  // namespace

std::unique_ptr<i_monitor_source_t> make_x11_monitor_source() {
  return std::make_unique<x11_monitor_source_t>();
}

}  // namespace platform

#pragma once
// For tests of the X11 backends: a separate client of the test's X server
// that draws, reshapes monitors and plays input.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string>

namespace platform::test {

// A RandR monitor named `name` over the rectangle of `display`'s screen;
// `output` 0 for none. The server refuses to redefine a monitor in place,
// so one of that name goes first.
inline bool set_randr_monitor(Display* display, const std::string& name, int x, int y, int w, int h,
                              RROutput output = 0) {
  const Window root = DefaultRootWindow(display);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(display, output != 0 ? 1 : 0);
  if (monitor == nullptr) return false;
  monitor->name = XInternAtom(display, name.c_str(), False);
  int count = 0;
  XRRMonitorInfo* existing = XRRGetMonitors(display, root, False, &count);
  for (int i = 0; i < count; ++i) {
    if (existing[i].name == monitor->name) XRRDeleteMonitor(display, root, monitor->name);
  }
  if (existing != nullptr) XRRFreeMonitors(existing);
  monitor->x = x;
  monitor->y = y;
  monitor->width = w;
  monitor->height = h;
  monitor->mwidth = w / 4;
  monitor->mheight = h / 4;
  if (output != 0) monitor->outputs[0] = output;
  XRRSetMonitor(display, root, monitor);
  XRRFreeMonitors(monitor);
  XSync(display, False);
  return true;
}

class x_client_t {
 public:
  x_client_t() : display_(XOpenDisplay(nullptr)) {}
  ~x_client_t() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  x_client_t(const x_client_t&) = delete;
  x_client_t& operator=(const x_client_t&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  // Fills a rectangle of the root window with a 0xRRGGBB colour.
  void fill(int x, int y, int w, int h, unsigned long rgb) {
    GC gc = XCreateGC(display_, root(), 0, nullptr);
    XSetForeground(display_, gc, pixel_of(rgb));
    XSetSubwindowMode(display_, gc, IncludeInferiors);
    XFillRectangle(display_, root(), gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(display_, gc);
    XSync(display_, False);
  }

  // A mapped top-level window with a background of 0xRRGGBB, drawn once
  // the call returns.
  Window create_window(int x, int y, int w, int h, unsigned long rgb) {
    const Window window = XCreateSimpleWindow(display_, root(), x, y, static_cast<unsigned>(w),
                                              static_cast<unsigned>(h), 0, 0, pixel_of(rgb));
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }

  // Fills a rectangle of `window` (its own coordinates).
  void fill_window(Window window, int x, int y, int w, int h, unsigned long rgb) {
    GC gc = XCreateGC(display_, window, 0, nullptr);
    XSetForeground(display_, gc, pixel_of(rgb));
    XFillRectangle(display_, window, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(display_, gc);
    XSync(display_, False);
  }

  void move_resize(Window window, int x, int y, int w, int h) {
    XMoveResizeWindow(display_, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(display_, False);
  }

  // The screen's pixel value of a colour (depth 24 or 16).
  unsigned long pixel_of(unsigned long rgb) const {
    const Visual* v = DefaultVisual(display_, DefaultScreen(display_));
    auto scale = [](unsigned long value, unsigned long mask) {
      if (mask == 0) return 0ul;
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      int bits = 0;
      while (((mask >> (shift + bits)) & 1) != 0) ++bits;
      return ((value >> (8 - bits)) << shift) & mask;
    };
    return scale((rgb >> 16) & 0xff, v->red_mask) | scale((rgb >> 8) & 0xff, v->green_mask) |
           scale(rgb & 0xff, v->blue_mask);
  }

  // A RandR monitor named `name` over the rectangle; `output` 0 for none.
  bool set_monitor(const std::string& name, int x, int y, int w, int h, RROutput output = 0) {
    return set_randr_monitor(display_, name, x, y, w, h, output);
  }

  RROutput first_output() {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root());
    const RROutput output = resources->noutput > 0 ? resources->outputs[0] : 0;
    XRRFreeScreenResources(resources);
    return output;
  }

  // Switches the first CRTC to a new mode of w x h (the root stays).
  bool set_crtc_size(int w, int h) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root());
    XRRModeInfo info{};
    std::string name = std::to_string(w) + "x" + std::to_string(h) + "k";
    info.width = static_cast<unsigned>(w);
    info.height = static_cast<unsigned>(h);
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    info.dotClock = 60ul * w * h;
    info.hTotal = static_cast<unsigned>(w);
    info.vTotal = static_cast<unsigned>(h);
    const RRMode mode = XRRCreateMode(display_, root(), &info);
    XRRAddOutputMode(display_, resources->outputs[0], mode);
    const Status status = XRRSetCrtcConfig(display_, resources, resources->crtcs[0], CurrentTime, 0,
                                           0, mode, RR_Rotate_0, resources->outputs, 1);
    XRRFreeScreenResources(resources);
    XSync(display_, False);
    return status == Success;
  }

  // Input the server takes as the local user's: through the virtual devices
  // of the server ("Xvfb mouse", "Xvfb keyboard"), not the XTEST ones.
  bool device_motion(int x, int y) {
    XDevice* device = open_device("mouse");
    if (device == nullptr) return false;
    int axes[2] = {x, y};
    XTestFakeDeviceMotionEvent(display_, device, False, 0, axes, 2, 0);
    XCloseDevice(display_, device);
    XSync(display_, False);
    return true;
  }
  bool device_key(unsigned keycode) {
    XDevice* device = open_device("keyboard");
    if (device == nullptr) return false;
    XTestFakeDeviceKeyEvent(display_, device, keycode, True, nullptr, 0, 0);
    XTestFakeDeviceKeyEvent(display_, device, keycode, False, nullptr, 0, 0);
    XCloseDevice(display_, device);
    XSync(display_, False);
    return true;
  }
  // A click of the first button of the server's own mouse where the pointer is.
  bool device_click() {
    XDevice* device = open_device("mouse");
    if (device == nullptr) return false;
    XTestFakeDeviceButtonEvent(display_, device, 1, True, nullptr, 0, 0);
    XTestFakeDeviceButtonEvent(display_, device, 1, False, nullptr, 0, 0);
    XCloseDevice(display_, device);
    XSync(display_, False);
    return true;
  }
  // Injected input, as an injector makes it.
  void xtest_motion(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
  }
  void xtest_click() {
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
  }
  void xtest_key(unsigned keycode) {
    XTestFakeKeyEvent(display_, keycode, True, 0);
    XTestFakeKeyEvent(display_, keycode, False, 0);
    XSync(display_, False);
  }
  // Caps Lock locked or freed, as the local user's key would.
  void lock_caps(bool on) {
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XSync(display_, False);
  }
  // The keyboard's active group, as a layout switcher sets it.
  bool lock_group(unsigned group) {
    const bool sent = XkbLockGroup(display_, XkbUseCoreKbd, group) == True;
    XSync(display_, False);
    return sent;
  }

 private:
  // A slave device of the server that is not an XTEST one, by kind.
  XDevice* open_device(const char* kind) {
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display_, &count);
    XID id = 0;
    for (int i = 0; i < count; ++i) {
      const char* name = devices[i].name;
      if (devices[i].use == IsXExtensionPointer || devices[i].use == IsXExtensionKeyboard ||
          devices[i].use == IsXExtensionDevice) {
        if (std::strstr(name, "XTEST") == nullptr && std::strstr(name, kind) != nullptr) {
          id = devices[i].id;
        }
      }
    }
    if (devices != nullptr) XFreeDeviceList(devices);
    return id != 0 ? XOpenDevice(display_, id) : nullptr;
  }

  Display* display_;
};

}  // namespace platform::test

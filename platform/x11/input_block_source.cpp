#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>

#include <set>

#include "platform/input/input_block_source.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/xi_devices.h"

namespace platform {

namespace {

// Grabs every physical slave device: its events then reach this client
// only, never the desktop, while the XTest devices (injected input) stay
// ungrabbed and pass.
class x11_input_block_source_t : public i_input_block_source_t {
 public:
  x11_input_block_source_t(x11::display_ptr_t display, int opcode)
      : display_(std::move(display)), opcode_(opcode) {}
  ~x11_input_block_source_t() override { stop(); }

  bool start() override {
    Display* d = display_.get();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    XISetMask(bits, XI_Motion);
    XIEventMask mask{XIAllDevices, sizeof bits, bits};
    for (int device : x11::physical_devices(d)) {
      mask.deviceid = device;
      if (XIGrabDevice(d, device, DefaultRootWindow(d), CurrentTime, None, XIGrabModeAsync,
                       XIGrabModeAsync, False, &mask) == Success) {
        grabbed_.insert(device);
      }
    }
    XSync(d, False);
    return !x11::connection_lost(d);
  }

  bool next(input_block_event_t& event, int timeout_ms) override {
    Display* d = display_.get();
    if (x11::connection_lost(d)) return false;
    if (XPending(d) == 0) {
      pollfd wait{ConnectionNumber(d), POLLIN, 0};
      if (::poll(&wait, 1, timeout_ms) <= 0 || XPending(d) == 0) return false;
    }
    XEvent raw;
    XNextEvent(d, &raw);
    XGenericEventCookie* cookie = &raw.xcookie;
    event = input_block_event_t();
    if (cookie->type != GenericEvent || cookie->extension != opcode_) return true;
    if (!XGetEventData(d, cookie)) return true;
    event.kind = input_block_event_t::other;
    if (cookie->evtype == XI_KeyPress) {
      const auto* key = static_cast<const XIDeviceEvent*>(cookie->data);
      event.kind = input_block_event_t::key_down;
      const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(key->detail), 0, 0);
      if (sym == XK_Escape) event.key = input_block_event_t::key_escape;
      if (sym == XK_Return || sym == XK_KP_Enter) event.key = input_block_event_t::key_return;
    }
    XFreeEventData(d, cookie);
    return true;
  }

  void stop() override {
    Display* d = display_.get();
    if (grabbed_.empty() || x11::connection_lost(d)) return;
    for (int device : grabbed_) XIUngrabDevice(d, device, CurrentTime);
    grabbed_.clear();
    XSync(d, False);
  }

  const std::set<int>& grabbed() const { return grabbed_; }

 private:
  x11::display_ptr_t display_;
  int opcode_;
  std::set<int> grabbed_;
};

}  // namespace

std::unique_ptr<i_input_block_source_t> make_x11_input_block_source() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  int opcode = 0;
  if (!x11::xi2_opcode(display.get(), opcode)) return nullptr;
  return std::make_unique<x11_input_block_source_t>(std::move(display), opcode);
}

bool x11_input_block_available() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return false;
  int opcode = 0;
  return x11::xi2_opcode(display.get(), opcode) && !x11::physical_devices(display.get()).empty();
}

}  // namespace platform

#include <X11/Xlib.h>

#include <X11/Xatom.h>

#include <mutex>

#include "platform/display/focused_window.h"
#include "platform/x11/x_connection.h"

namespace platform {
namespace {

class x11_focused_window_source_t final : public i_focused_window_source_t {
 public:
  explicit x11_focused_window_source_t(x11::display_ptr_t display)
      : display_(std::move(display)),
        active_atom_(XInternAtom(display_.get(), "_NET_ACTIVE_WINDOW", False)) {}

  std::optional<rect_t> focused_window() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Display* display = display_.get();
    if (x11::connection_lost(display)) return std::nullopt;
    x11::error_scope_t errors(display);
    const Window root = DefaultRootWindow(display);
    Window window = active_window(display, root);
    if (window == None) {
      // Without a window manager the server's focus is all there is.
      int revert = 0;
      XGetInputFocus(display, &window, &revert);
      if (window == PointerRoot) window = None;
    }
    if (window == None || window == root) return std::nullopt;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = None;
    // A window that vanished meanwhile gives an error: no focus then.
    if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0 ||
        errors.error() != 0) {
      return std::nullopt;
    }
    return rect_t{x, y, x + attributes.width, y + attributes.height};
  }

 private:
  Window active_window(Display* display, Window root) {
    if (active_atom_ == None) return None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window window = None;
    if (XGetWindowProperty(display, root, active_atom_, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
      // Format 32 comes as longs, whatever their size.
      window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return window;
  }

  std::mutex mutex_;
  x11::display_ptr_t display_;
  Atom active_atom_;
};

}  // namespace

std::unique_ptr<i_focused_window_source_t> make_x11_focused_window_source() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  return std::make_unique<x11_focused_window_source_t>(std::move(display));
}

}  // namespace platform

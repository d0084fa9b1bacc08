#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>

#include "platform/input/keyboard_layout.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

class x11_layout_source_t : public i_keyboard_layout_source_t {
 public:
  explicit x11_layout_source_t(x11::display_ptr_t display) : display_(std::move(display)) {}

  std::optional<keyboard_layout_t> current() override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return std::nullopt;
    x11::error_scope_t scope(d);
    const Atom names = XInternAtom(d, "_XKB_RULES_NAMES", True);
    if (names == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), names, 0, 1024, False, XA_STRING, &type,
                           &format, &items, &after, &data) != Success ||
        type != XA_STRING || format != 8) {
      if (data != nullptr) XFree(data);
      return std::nullopt;
    }
    const std::string text(reinterpret_cast<const char*>(data), items);
    XFree(data);
    XkbStateRec state{};
    const int group = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    return parse_xkb_rules_names(text, group);
  }

 private:
  std::mutex lock_;
  x11::display_ptr_t display_;
};

}  // namespace

std::unique_ptr<i_keyboard_layout_source_t> make_x11_keyboard_layout_source() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  return std::make_unique<x11_layout_source_t>(std::move(display));
}

}  // namespace platform

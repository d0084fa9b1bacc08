#include "platform/display/window_stack.h"

#include <X11/Xlib.h>

#include <mutex>

#include "platform/x11/x_connection.h"

namespace platform {
namespace {

class x11_window_stack_t final : public i_window_stack_t {
 public:
  explicit x11_window_stack_t(x11::display_ptr_t display) : display_(std::move(display)) {}

  bool topmost_at(std::uint64_t window, std::int32_t x, std::int32_t y) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Display* display = display_.get();
    if (x11::connection_lost(display)) return false;
    x11::error_scope_t errors(display);
    const Window root = DefaultRootWindow(display);
    const Window top = top_child_at(display, root, x, y);
    const Window holder = root_child_of(display, root, static_cast<Window>(window));
    // A window that vanished meanwhile gives an error: not ours then.
    if (errors.error() != 0) return false;
    return top != None && top == holder;
  }

  bool has_focus(std::uint64_t window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Display* display = display_.get();
    if (x11::connection_lost(display)) return false;
    x11::error_scope_t errors(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return false;
    const Window root = DefaultRootWindow(display);
    const Window focused = root_child_of(display, root, focus);
    const Window holder = root_child_of(display, root, static_cast<Window>(window));
    if (errors.error() != 0) return false;
    return focused != None && focused == holder;
  }

 private:
  // The topmost viewable child of the root that holds the point.
  static Window top_child_at(Display* display, Window root, std::int32_t x, std::int32_t y) {
    Window root_back = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_back, &parent, &children, &count) == 0) return None;
    Window found = None;
    // Children come bottom first.
    for (unsigned int i = count; i-- > 0 && found == None;) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
      if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
      const int width = attributes.width + 2 * attributes.border_width;
      const int height = attributes.height + 2 * attributes.border_width;
      if (x >= attributes.x && y >= attributes.y && x < attributes.x + width &&
          y < attributes.y + height) {
        found = children[i];
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The root's child that holds `window` (itself when it is one).
  static Window root_child_of(Display* display, Window root, Window window) {
    Window current = window;
    // Window trees are shallow; the bound stops a tree that loops.
    for (int depth = 0; depth < 64 && current != None; ++depth) {
      Window root_back = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display, current, &root_back, &parent, &children, &count) == 0) return None;
      if (children != nullptr) XFree(children);
      if (parent == root) return current;
      current = parent;
    }
    return None;
  }

  x11::display_ptr_t display_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<i_window_stack_t> make_x11_window_stack() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  return std::make_unique<x11_window_stack_t>(std::move(display));
}

}  // namespace platform

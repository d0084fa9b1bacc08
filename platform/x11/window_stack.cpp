#include "platform/display/window_stack.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>

#include <mutex>
#include <vector>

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

  std::vector<std::uint64_t> closable_windows(std::uint64_t except) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint64_t> out;
    Display* display = display_.get();
    if (x11::connection_lost(display)) return out;
    x11::error_scope_t errors(display);
    const Window root = DefaultRootWindow(display);
    const Window own =
        except != 0 ? root_child_of(display, root, static_cast<Window>(except)) : None;
    Window root_back = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_back, &parent, &children, &count) == 0) return out;
    for (unsigned int i = count; i-- > 0;) {
      if (children[i] == own) continue;
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
      if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
      // A window manager's frame holds the client's window one level down.
      const Window client = closable_client(display, children[i]);
      if (client != None) out.push_back(client);
    }
    if (children != nullptr) XFree(children);
    errors.clear();
    return out;
  }

  bool ask_to_close(std::uint64_t window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Display* display = display_.get();
    if (x11::connection_lost(display)) return false;
    x11::error_scope_t errors(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, static_cast<Window>(window), False, NoEventMask, &event);
    return errors.error() == 0;
  }

 private:
  // `window` or one of its children whose protocols list WM_DELETE_WINDOW.
  static Window closable_client(Display* display, Window window) {
    if (takes_delete(display, window)) return window;
    Window root_back = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root_back, &parent, &children, &count) == 0) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
      if (takes_delete(display, children[i])) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  static bool takes_delete(Display* display, Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
    const Atom wanted = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || protocols[i] == wanted;
    if (protocols != nullptr) XFree(protocols);
    return found;
  }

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

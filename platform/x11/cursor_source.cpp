#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <mutex>

#include "platform/display/cursor.h"
#include "platform/x11/cursor_image.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace x11 {

bool has_xfixes(Display* display, int* event_base) {
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XFixesQueryExtension(display, event_base, &error_base)) return false;
  return XFixesQueryVersion(display, &major, &minor) && major >= 2;
}

std::optional<cursor_image_t> read_cursor(Display* display) {
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) return std::nullopt;
  cursor_image_t cursor;
  cursor.width = image->width;
  cursor.height = image->height;
  cursor.hot_x = image->xhot;
  cursor.hot_y = image->yhot;
  const std::size_t count = std::size_t{image->width} * image->height;
  cursor.pixels.resize(count * 4);
  // Each pixel is 32-bit ARGB held in an unsigned long.
  for (std::size_t i = 0; i < count; ++i) {
    const auto argb = static_cast<std::uint32_t>(image->pixels[i]);
    cursor.pixels[i * 4 + 0] = static_cast<std::uint8_t>(argb);
    cursor.pixels[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
    cursor.pixels[i * 4 + 2] = static_cast<std::uint8_t>(argb >> 16);
    cursor.pixels[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
  }
  XFree(image);
  cursor.id = cursor_id(cursor);
  return cursor;
}

}  // namespace x11

namespace {

class x11_cursor_source_t : public i_cursor_source_t {
 public:
  explicit x11_cursor_source_t(x11::display_ptr_t display) : display_(std::move(display)) {}

  std::optional<cursor_image_t> cursor() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (x11::connection_lost(display_.get())) return std::nullopt;
    x11::error_scope_t scope(display_.get());
    return x11::read_cursor(display_.get());
  }

  std::optional<point_t> pointer() override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return std::nullopt;
    x11::error_scope_t scope(d);
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask)) {
      return std::nullopt;
    }
    return point_t{x, y};
  }

 private:
  std::mutex lock_;
  x11::display_ptr_t display_;
};

}  // namespace

std::unique_ptr<i_cursor_source_t> make_x11_cursor_source() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  int event_base = 0;
  if (!x11::has_xfixes(display.get(), &event_base)) return nullptr;
  return std::make_unique<x11_cursor_source_t>(std::move(display));
}

}  // namespace platform

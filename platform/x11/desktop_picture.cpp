#include "platform/display/desktop_picture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/display_source.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

// The background pixmap named by the property, or 0.
Pixmap background_pixmap(Display* display, Window root, const char* name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, atom, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                         &after, &data) != Success) {
    return 0;
  }
  Pixmap pixmap = 0;
  if (data != nullptr && type == XA_PIXMAP && format == 32 && count == 1) {
    pixmap = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pixmap;
}

// The byte a mask's channel gives, widened to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long top = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

std::optional<desktop_picture_t> x11_desktop_picture() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return std::nullopt;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  Pixmap pixmap = background_pixmap(d, root, "_XROOTPMAP_ID");
  if (pixmap == 0) pixmap = background_pixmap(d, root, "ESETROOT_PMAP_ID");
  if (pixmap == 0) return std::nullopt;
  x11::error_scope_t errors(d);
  Window ignored_root = 0;
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  if (!XGetGeometry(d, pixmap, &ignored_root, &x, &y, &width, &height, &border, &depth) ||
      errors.error() != 0 || width == 0 || height == 0) {
    return std::nullopt;
  }
  // The main monitor's part when the pixmap covers it.
  int left = 0;
  int top = 0;
  std::vector<display_info_t> displays;
  if (display_source().list(displays) == 0) {
    for (const display_info_t& info : displays) {
      if (!info.is_main || info.x < 0 || info.y < 0 || info.width <= 0 || info.height <= 0 ||
          info.x + info.width > width || info.y + info.height > height) {
        continue;
      }
      left = static_cast<int>(info.x);
      top = static_cast<int>(info.y);
      width = static_cast<unsigned int>(info.width);
      height = static_cast<unsigned int>(info.height);
    }
  }
  XImage* image = XGetImage(d, pixmap, left, top, width, height, AllPlanes, ZPixmap);
  if (image == nullptr || errors.error() != 0) {
    if (image != nullptr) XDestroyImage(image);
    return std::nullopt;
  }
  Visual* visual = DefaultVisual(d, DefaultScreen(d));
  desktop_picture_t picture;
  picture.width = static_cast<std::int32_t>(width);
  picture.height = static_cast<std::int32_t>(height);
  picture.pixels.resize(std::size_t{width} * height * 4);
  std::uint8_t* out = picture.pixels.data();
  for (unsigned int row = 0; row < height; ++row) {
    for (unsigned int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(column), static_cast<int>(row));
      *out++ = channel(pixel, visual->blue_mask);
      *out++ = channel(pixel, visual->green_mask);
      *out++ = channel(pixel, visual->red_mask);
      *out++ = 255;
    }
  }
  XDestroyImage(image);
  return picture;
}

}  // namespace platform

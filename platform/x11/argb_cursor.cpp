#include "platform/x11/argb_cursor.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace platform::x11 {

namespace {

constexpr std::int32_t max_side = 256;

// Premultiplied A, R, G, B in one host-order word, as XRender wants it.
std::uint32_t premultiplied(const std::uint8_t* bgra) {
  const std::uint32_t a = bgra[3];
  auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | scale(bgra[2]) << 16 | scale(bgra[1]) << 8 | scale(bgra[0]);
}

}  // namespace

Cursor make_argb_cursor(Display* display, Drawable drawable, const cursor_view_t& picture) {
  const bgra_view_t& px = picture.pixels;
  if (px.data == nullptr || px.width <= 0 || px.height <= 0 || px.width > max_side ||
      px.height > max_side || px.stride < static_cast<std::int64_t>(px.width) * 4) {
    return 0;
  }
  int event_base = 0;
  int error_base = 0;
  if (!XRenderQueryExtension(display, &event_base, &error_base)) return 0;
  XRenderPictFormat* format = XRenderFindStandardFormat(display, PictStandardARGB32);
  if (format == nullptr) return 0;

  std::vector<std::uint32_t> words(static_cast<std::size_t>(px.width) * px.height);
  for (std::int32_t y = 0; y < px.height; ++y) {
    const std::uint8_t* row = px.data + y * px.stride;
    for (std::int32_t x = 0; x < px.width; ++x) {
      words[static_cast<std::size_t>(y) * px.width + x] = premultiplied(row + 4 * x);
    }
  }
  const auto w = static_cast<unsigned>(px.width);
  const auto h = static_cast<unsigned>(px.height);
  XImage* image = XCreateImage(display, nullptr, 32, ZPixmap, 0,
                               reinterpret_cast<char*>(words.data()), w, h, 32, px.width * 4);
  if (image == nullptr) return 0;
  // The words are in this machine's order; Xlib swaps them for the server.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  const Pixmap pixmap = XCreatePixmap(display, drawable, w, h, 32);
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, w, h);
  image->data = nullptr;  // the vector owns the words
  XDestroyImage(image);
  const Picture source = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
  const auto hot = [](std::int32_t at, std::int32_t side) {
    return static_cast<unsigned>(at < 0 ? 0 : (at >= side ? side - 1 : at));
  };
  const Cursor cursor = XRenderCreateCursor(display, source, hot(picture.hot_x, px.width),
                                            hot(picture.hot_y, px.height));
  XRenderFreePicture(display, source);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  return cursor;
}

}  // namespace platform::x11

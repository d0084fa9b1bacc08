#pragma once
// The test's own client of a machine's X server: draws on it and reads it
// back as RGB pixels. Reached through the server's socket file, which every
// network namespace sees. PNG copies for the demo and for failing stages.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/image/test_picture_test_util.h"

namespace e2e {

struct rgb_image_t {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // R, G, B per pixel, rows top first

  bool empty() const { return width <= 0 || height <= 0; }
  std::uint32_t at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return static_cast<std::uint32_t>(pixels[i]) << 16 | pixels[i + 1] << 8 | pixels[i + 2];
  }
};

// Peak signal-to-noise ratio of two images of one size, in dB (99 when equal,
// -1 when the sizes differ).
inline double psnr(const rgb_image_t& a, const rgb_image_t& b) {
  if (a.width != b.width || a.height != b.height || a.empty()) return -1;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  const double mse = sum / static_cast<double>(a.pixels.size());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

// A's picture against B's screen where B's window shows it at 1:1: the
// picture may sit up to `max_drop` rows below the screen's top (the
// window's toolbar, a frame kept from an earlier session) and up to 16
// columns right of its left edge (a window a little wider than the test's
// small screen centres the picture in it); what it leaves out is not
// compared. The best PSNR over those places; `best_drop` gets its drop.
inline double psnr_below_top(const rgb_image_t& seen, const rgb_image_t& shown, int max_drop,
                             int* best_drop = nullptr) {
  if (seen.width != shown.width || seen.height != shown.height || seen.empty()) return -1;
  constexpr int max_shift = 16;
  // The place is found on every eighth row, then measured on all of them.
  auto error_at = [&](int shift, int drop, int step) {
    double sum = 0;
    for (int y = 0; y + drop < shown.height; y += step) {
      const std::uint8_t* a = shown.pixels.data() + static_cast<std::size_t>(y) * shown.width * 3;
      const std::uint8_t* b =
          seen.pixels.data() + (static_cast<std::size_t>(y + drop) * seen.width + shift) * 3;
      const std::size_t n = static_cast<std::size_t>(shown.width - shift) * 3;
      for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
      }
    }
    return sum;
  };
  int place_shift = 0;
  int place_drop = 0;
  double least = -1;
  for (int shift = 0; shift <= max_shift && shift < shown.width; ++shift) {
    for (int drop = 0; drop <= max_drop && drop < shown.height; ++drop) {
      const double rows = (shown.height - drop + 7) / 8;
      const double mean = error_at(shift, drop, 8) / (rows * (shown.width - shift));
      if (least < 0 || mean < least) {
        least = mean;
        place_shift = shift;
        place_drop = drop;
      }
    }
  }
  const double sum = error_at(place_shift, place_drop, 1);
  const double count =
      3.0 * (shown.width - place_shift) * static_cast<double>(shown.height - place_drop);
  if (best_drop != nullptr) *best_drop = place_drop;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// Pixels that differ between two images of one size (-1 when the sizes differ).
inline long differing_pixels(const rgb_image_t& a, const rgb_image_t& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) count += a.at(x, y) != b.at(x, y) ? 1 : 0;
  return count;
}

inline bool write_png(const rgb_image_t& image, const std::string& path) {
  if (image.empty()) return false;
  FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
      png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width * 3);
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return std::fclose(file) == 0 && ok;
}

inline rgb_image_t read_png(const std::string& path) {
  rgb_image_t image;
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&reader, path.c_str()) == 0) return image;
  reader.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(reader));
  if (png_image_finish_read(&reader, nullptr, pixels.data(), 0, nullptr) == 0) return image;
  image.width = static_cast<int>(reader.width);
  image.height = static_cast<int>(reader.height);
  image.pixels = std::move(pixels);
  return image;
}

class x_screen_t {
 public:
  // Connects from inside the network namespace `netns_fd` (-1: the test's
  // own), where the server's abstract socket belongs to that machine's X
  // server alone: a socket file of the same name may be another server's
  // once a stale lock file let a second one take the number.
  explicit x_screen_t(const std::string& display, int netns_fd = -1) {
    std::thread opener([&] {
      if (netns_fd >= 0 && ::setns(netns_fd, CLONE_NEWNET) != 0) return;
      display_ = XOpenDisplay(display.c_str());
    });
    opener.join();
  }
  ~x_screen_t() {
    if (frame_ != nullptr) XDestroyImage(frame_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  x_screen_t(const x_screen_t&) = delete;
  x_screen_t& operator=(const x_screen_t&) = delete;

  bool open() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  // Caps Lock locked or freed, as the machine's own user would.
  void lock_caps(bool on) {
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XSync(display_, False);
  }
  Window root() const { return DefaultRootWindow(display_); }
  // Where the pointer is on the screen.
  std::pair<int, int> pointer() const {
    Window root_seen = 0, child = 0;
    int x = -1, y = -1, win_x = 0, win_y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, root(), &root_seen, &child, &x, &y, &win_x, &win_y, &mask);
    return {x, y};
  }
  // The windows shown on the root (no window manager here).
  int shown_top_levels() {
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window listed may be gone when asked about: Xlib's own handler
    // would end the test.
    const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (XQueryTree(display_, root(), &root_back, &parent, &children, &count) == 0) {
      XSetErrorHandler(before);
      return 0;
    }
    int shown = 0;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable && attributes.c_class == InputOutput) {
        ++shown;
      }
    }
    if (children != nullptr) XFree(children);
    XSync(display_, False);
    XSetErrorHandler(before);
    return shown;
  }
  // A window over the whole screen, above every other, that keeps what is
  // drawn on it: the desktop's own programs out of the way of a picture
  // drawn on the root. It lasts as long as this connection.
  void cover() {
    if (covered_) return;
    covered_ = true;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    const Window window =
        XCreateWindow(display_, root(), 0, 0, static_cast<unsigned>(width()),
                      static_cast<unsigned>(height()), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
    XMapRaised(display_, window);
    XSync(display_, False);
  }
  int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  // Fills a rectangle of the root window (and what lies on it) with 0xRRGGBB.
  void fill(int x, int y, int w, int h, std::uint32_t rgb) {
    GC gc = XCreateGC(display_, root(), 0, nullptr);
    XSetForeground(display_, gc, rgb);  // TrueColor, 24 bits: the value is the pixel
    XSetSubwindowMode(display_, gc, IncludeInferiors);
    XFillRectangle(display_, root(), gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(display_, gc);
    XSync(display_, False);
  }

  // A picture with edges, gradients and text-like detail: what a codec gets wrong first.
  // Drawn on a cover over A's programs, so that none of them repaints part
  // of it while the test waits for the other side to show it.
  void draw_test_picture(std::uint32_t seed) {
    cover();
    const int w = width(), h = height();
    XImage* image = XGetImage(display_, root(), 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        XPutPixel(image, x, y, imaging::test::test_picture_rgb(x, y, w, h, seed));
      }
    }
    GC gc = XCreateGC(display_, root(), 0, nullptr);
    XSetSubwindowMode(display_, gc, IncludeInferiors);
    XPutImage(display_, root(), gc, image, 0, 0, 0, 0, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    XFreeGC(display_, gc);
    XDestroyImage(image);
    XSync(display_, False);
  }

  // Every pixel of the screen from `rgb_of(x, y)` in one image put, fast
  // enough for 30 full-screen frames a second (the image is made once).
  template <class fn_t>
  void draw_whole(fn_t rgb_of) {
    const int w = width(), h = height();
    if (frame_ == nullptr) {
      frame_ = XGetImage(display_, root(), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                         AllPlanes, ZPixmap);
      if (frame_ == nullptr) return;
    }
    const bool direct = frame_->bits_per_pixel == 32 && frame_->byte_order == LSBFirst;
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(
          frame_->data +
          static_cast<std::size_t>(y) * static_cast<std::size_t>(frame_->bytes_per_line));
      for (int x = 0; x < w; ++x) {
        const std::uint32_t rgb = rgb_of(x, y);
        if (direct) {
          row[x] = rgb;
        } else {
          XPutPixel(frame_, x, y, rgb);
        }
      }
    }
    GC gc = XCreateGC(display_, root(), 0, nullptr);
    XSetSubwindowMode(display_, gc, IncludeInferiors);
    XPutImage(display_, root(), gc, frame_, 0, 0, 0, 0, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    XFreeGC(display_, gc);
    XSync(display_, False);
  }
  // A smooth diagonal gradient that moves by 6 pixels a step.
  void draw_moving_gradient(int step) {
    draw_whole([&](int x, int y) {
      const int t = x + y / 2 + 6 * step;
      return static_cast<std::uint32_t>((t & 255) << 16 | ((t / 2 + y / 4) & 255) << 8 |
                                        ((255 - (t / 3 & 255)) & 255));
    });
  }
  // Fresh random pixels everywhere.
  void draw_noise(std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1;
    draw_whole([&](int, int) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state & 0xffffff;
    });
  }

  // One typed character: a dark glyph-sized box at the k-th place of a text line.
  void type_glyph(int k) {
    const int per_line = (width() - 16) / 9;
    const int x = 8 + (k % per_line) * 9, y = 40 + ((k / per_line) % 20) * 16;
    fill(x, y, 7, 12, 0x202020);
  }
  // The screen moved up by `lines` pixels, as a scrolled page moves, with a
  // fresh row of detail coming in at the bottom.
  void scroll_up(int lines, std::uint32_t seed) {
    GC gc = XCreateGC(display_, root(), 0, nullptr);
    XSetSubwindowMode(display_, gc, IncludeInferiors);
    XCopyArea(display_, root(), root(), gc, 0, lines, static_cast<unsigned>(width()),
              static_cast<unsigned>(height() - lines), 0, 0);
    XFreeGC(display_, gc);
    for (int x = 0; x < width(); x += 16)
      fill(x, height() - lines, 16, lines,
           (seed * 2654435761u + static_cast<std::uint32_t>(x)) & 0xffffff);
  }

  // The whole screen as the server holds it.
  rgb_image_t grab() const {
    rgb_image_t out;
    const int w = width(), h = height();
    XImage* image = XGetImage(display_, root(), 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        std::uint8_t* p = &out.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
        p[0] = static_cast<std::uint8_t>(pixel >> 16);
        p[1] = static_cast<std::uint8_t>(pixel >> 8);
        p[2] = static_cast<std::uint8_t>(pixel);
      }
    }
    XDestroyImage(image);
    return out;
  }

 private:
  Display* display_ = nullptr;
  bool covered_ = false;
  XImage* frame_ = nullptr;
};

// A window of the test's own, on a connection of its own to a machine's
// server; destroyed (and the server told at once) before the connection ends.
class x_own_window_t {
 public:
  x_own_window_t(const std::string& display, int netns_fd) : screen_(display, netns_fd) {}
  ~x_own_window_t() {
    if (window_ != 0) {
      XDestroyWindow(screen_.display(), window_);
      XSync(screen_.display(), False);
    }
  }
  x_own_window_t(const x_own_window_t&) = delete;
  x_own_window_t& operator=(const x_own_window_t&) = delete;

  const x_screen_t& screen() const { return screen_; }
  Display* display() const { return screen_.display(); }
  Window window() const { return window_; }
  // The window, made on this connection, that ends with this one.
  void hold(Window window) { window_ = window; }

 private:
  x_screen_t screen_;
  Window window_ = 0;
};

}  // namespace e2e

#pragma once
// The cursor the system shows and where the local pointer is.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

struct cursor_image_t {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t hot_x = 0;
  std::int32_t hot_y = 0;
  bool visible = true;
  // width x height pixels of B, G, R, A bytes (format 1 with alpha), rows of width * 4.
  std::vector<std::uint8_t> pixels;
  // A digest of the pixels, size and hot spot: equal pictures give equal ids.
  std::uint32_t id = 0;
};

// FNV-1a over size, hot spot and pixels.
std::uint32_t cursor_id(const cursor_image_t& cursor);

struct point_t {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const point_t&) const = default;
};

class i_cursor_source_t {
 public:
  virtual ~i_cursor_source_t() = default;
  // The current cursor picture; none when it cannot be read.
  virtual std::optional<cursor_image_t> cursor() = 0;
  // The local pointer in root-window pixels (top-left origin).
  virtual std::optional<point_t> pointer() = 0;
};

// XFixes cursor images and XQueryPointer of the server in DISPLAY; null
// without a server or without XFixes.
std::unique_ptr<i_cursor_source_t> make_x11_cursor_source();

}  // namespace platform

#pragma once
// The desktop's background picture of the main display.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct desktop_picture_t {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Rows of width * 4 bytes: B, G, R, 255.
  std::vector<std::uint8_t> pixels;
};

// The background pixmap the desktop announces on the root window of the X
// server in DISPLAY ("_XROOTPMAP_ID", else "ESETROOT_PMAP_ID"), cut to the
// main monitor when the pixmap covers it; none without a server or a
// background pixmap.
std::optional<desktop_picture_t> x11_desktop_picture();

}  // namespace platform

#include "platform/capture/fill_in.h"

#include <cstddef>
#include <cstring>

namespace platform {

namespace {

void copy_area(frame_t& to, const frame_t& from, const rect_t& r) {
  const std::size_t bpp = static_cast<std::size_t>(bytes_per_pixel(to.format()));
  const std::size_t bytes = static_cast<std::size_t>(r.width()) * bpp;
  for (int y = r.top; y < r.bottom; ++y) {
    std::memcpy(to.pixels() + static_cast<std::size_t>(y) * to.stride() + r.left * bpp,
                from.pixels() + static_cast<std::size_t>(y) * from.stride() + r.left * bpp, bytes);
  }
}

}  // namespace

void fill_in_from(frame_t& frame, const frame_t& last, const std::vector<rect_t>& dirty,
                  const std::vector<rect_t>& stale) {
  const rect_t whole{0, 0, frame.width(), frame.height()};
  // Stale rectangles overlap (a full-screen change is owed once per frame
  // since), so what is done joins the holes.
  std::vector<rect_t> done = dirty;
  for (const rect_t& r : stale) {
    const rect_t inside = intersect(r, whole);
    for (const rect_t& part : subtract(inside, done)) copy_area(frame, last, part);
    done.push_back(inside);
  }
}

}  // namespace platform

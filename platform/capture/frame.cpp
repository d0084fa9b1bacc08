#include "platform/capture/frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace platform {

int bytes_per_pixel(pixel_format_t format) {
  switch (format) {
    case pixel_format_t::bgrx:
    case pixel_format_t::rgbx:
      return 4;
    case pixel_format_t::bgr:
      return 3;
    case pixel_format_t::rgb555:
    case pixel_format_t::rgb565:
      return 2;
  }
  return 0;
}

rect_t intersect(const rect_t& a, const rect_t& b) {
  rect_t r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
  if (r.empty()) return rect_t{};
  return r;
}

std::vector<rect_t> subtract(const rect_t& from, const std::vector<rect_t>& holes) {
  std::vector<rect_t> parts;
  if (!from.empty()) parts.push_back(from);
  for (const rect_t& hole : holes) {
    if (hole.empty()) continue;
    std::vector<rect_t> left;
    for (const rect_t& p : parts) {
      const rect_t cut = intersect(p, hole);
      if (cut.empty()) {
        left.push_back(p);
        continue;
      }
      // Above, below, then the two sides between them.
      const rect_t pieces[] = {{p.left, p.top, p.right, cut.top},
                               {p.left, cut.bottom, p.right, p.bottom},
                               {p.left, cut.top, cut.left, cut.bottom},
                               {cut.right, cut.top, p.right, cut.bottom}};
      for (const rect_t& piece : pieces) {
        if (!piece.empty()) left.push_back(piece);
      }
    }
    parts = std::move(left);
  }
  return parts;
}

namespace {

std::int32_t row_bytes(std::int32_t width, pixel_format_t format) {
  // Rows padded to 16 bytes keep every row aligned for vector kernels.
  const std::int64_t raw = std::int64_t{std::max(width, 0)} * bytes_per_pixel(format);
  return static_cast<std::int32_t>((raw + 15) / 16 * 16);
}

std::uint8_t* allocate(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* memory = std::aligned_alloc(16, (bytes + 15) / 16 * 16);
  if (memory == nullptr) throw std::bad_alloc();
  std::memset(memory, 0, bytes);
  return static_cast<std::uint8_t*>(memory);
}

}  // namespace

frame_t::frame_t(std::int32_t width, std::int32_t height, pixel_format_t format)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      format_(format),
      stride_(row_bytes(width, format)),
      storage_(allocate(static_cast<std::size_t>(height_) * stride_)),
      release_([](std::uint8_t* p) { std::free(p); }) {}

frame_t::frame_t(std::int32_t width, std::int32_t height, pixel_format_t format,
                 std::int32_t stride, std::uint8_t* storage, release_t release)
    : width_(width),
      height_(height),
      format_(format),
      stride_(stride),
      storage_(storage),
      release_(std::move(release)) {}

frame_t::~frame_t() {
  if (storage_ != nullptr && release_) release_(storage_);
}

frame_view_t frame_t::lock() const {
  locks_.fetch_add(1, std::memory_order_acq_rel);
  return frame_view_t{width_, height_, format_, stride_, storage_};
}

void frame_t::unlock() const {
  // An unlock without its lock must not drive the count negative.
  int current = locks_.load(std::memory_order_acquire);
  while (current > 0 &&
         !locks_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) {
  }
}

captured_frame_t cropped(const captured_frame_t& frame, const rect_t& area) {
  captured_frame_t out;
  out.sequence = frame.sequence;
  out.whole = frame.whole;
  if (!frame.frame) return out;
  const frame_t& source = *frame.frame;
  const rect_t part = intersect(area, rect_t{0, 0, source.width(), source.height()});
  if (part.empty()) return out;
  auto target = std::make_shared<frame_t>(part.width(), part.height(), source.format());
  const int bpp = bytes_per_pixel(source.format());
  {
    frame_lock_t lock(source);
    const frame_view_t& view = lock.view();
    if (view.data != nullptr) {
      for (std::int32_t y = 0; y < part.height(); ++y) {
        std::memcpy(target->pixels() + static_cast<std::size_t>(y) * target->stride(),
                    view.data + static_cast<std::size_t>(part.top + y) * view.stride +
                        static_cast<std::size_t>(part.left) * bpp,
                    static_cast<std::size_t>(part.width()) * bpp);
      }
    }
  }
  for (const rect_t& r : frame.dirty) {
    const rect_t inside = intersect(r, part);
    if (inside.empty()) continue;
    out.dirty.push_back(rect_t{inside.left - part.left, inside.top - part.top,
                               inside.right - part.left, inside.bottom - part.top});
  }
  if (out.whole) out.dirty = {rect_t{0, 0, part.width(), part.height()}};
  out.frame = std::move(target);
  return out;
}

}  // namespace platform

#pragma once
// A captured screen frame in the picture units of the image pipeline: pixel
// format codes 1..5, a row stride in bytes, and the rectangles that changed
// since the previous frame. The pixels are read between lock and unlock; the
// imaging library wraps a locked view in its own picture type.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/display/rect.h"

namespace platform {

// 1: B, G, R, X bytes; 2: R, G, B, X; 3: B, G, R; 4: 16-bit x555; 5: 16-bit 565.
enum class pixel_format_t : std::int32_t {
  bgrx = 1,
  rgbx = 2,
  bgr = 3,
  rgb555 = 4,
  rgb565 = 5,
};

// 0 outside the known codes.
int bytes_per_pixel(pixel_format_t format);

// The part of `a` inside `b` (empty when they do not meet).
rect_t intersect(const rect_t& a, const rect_t& b);

// The parts of `from` that none of `holes` covers, as rectangles that do
// not overlap (none when `from` is covered or empty).
std::vector<rect_t> subtract(const rect_t& from, const std::vector<rect_t>& holes);

// A view of locked pixels; `data` is null when the frame has none.
struct frame_view_t {
  std::int32_t width = 0;
  std::int32_t height = 0;
  pixel_format_t format = pixel_format_t::bgrx;
  std::int32_t stride = 0;
  const std::uint8_t* data = nullptr;
};

// One frame buffer. The producer fills `pixels()` while nobody else holds
// the frame; consumers lock it for reading. The storage comes from the
// producer (heap, or shared memory of the X server) and is released by the
// deleter it gives.
class frame_t {
 public:
  using release_t = std::function<void(std::uint8_t*)>;

  // Heap storage of height x stride bytes, 16-byte aligned, zeroed.
  frame_t(std::int32_t width, std::int32_t height, pixel_format_t format);
  // Storage owned elsewhere, handed back through `release` at destruction.
  frame_t(std::int32_t width, std::int32_t height, pixel_format_t format, std::int32_t stride,
          std::uint8_t* storage, release_t release);
  ~frame_t();
  frame_t(const frame_t&) = delete;
  frame_t& operator=(const frame_t&) = delete;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  pixel_format_t format() const { return format_; }
  std::int32_t stride() const { return stride_; }
  std::size_t size_bytes() const { return static_cast<std::size_t>(height_) * stride_; }

  // Counts one reader; the view stays valid until the matching unlock.
  frame_view_t lock() const;
  void unlock() const;
  int lock_count() const { return locks_.load(std::memory_order_acquire); }

  // For the producer only.
  std::uint8_t* pixels() { return storage_; }
  const std::uint8_t* pixels() const { return storage_; }

 private:
  std::int32_t width_;
  std::int32_t height_;
  pixel_format_t format_;
  std::int32_t stride_;
  std::uint8_t* storage_;
  release_t release_;
  mutable std::atomic<int> locks_{0};
};

// Locks a frame for the scope.
class frame_lock_t {
 public:
  explicit frame_lock_t(const frame_t& frame) : frame_(frame), view_(frame.lock()) {}
  ~frame_lock_t() { frame_.unlock(); }
  frame_lock_t(const frame_lock_t&) = delete;
  frame_lock_t& operator=(const frame_lock_t&) = delete;
  const frame_view_t& view() const { return view_; }

 private:
  const frame_t& frame_;
  frame_view_t view_;
};

// What a capture hands over per frame: the frame, the rectangles that changed
// since the previous one (in frame coordinates), and whether the whole frame
// is new (the first frame of a stream, and after a size change).
struct captured_frame_t {
  std::shared_ptr<const frame_t> frame;
  std::vector<rect_t> dirty;
  bool whole = false;
  std::uint64_t sequence = 0;
};

// The part of `frame` inside `area` (frame coordinates) as a frame of its
// own: the pixels copied, the dirty rectangles cut and moved with it. An
// area that misses the frame gives an empty result (no frame).
captured_frame_t cropped(const captured_frame_t& frame, const rect_t& area);

}  // namespace platform

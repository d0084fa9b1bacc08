#pragma once
// What a frame must offer the change detector and the encoders: its picture,
// which may lock the frame's memory (locks are counted) until release_image.
// Frames are shared by counted reference (std::shared_ptr).

#include <memory>
#include <utility>

#include "imaging/image/image.h"

namespace imaging {

class captured_frame_t {
 public:
  virtual ~captured_frame_t() = default;
  virtual image_t image() = 0;
  // Ends one lock taken by image().
  virtual void release_image() = 0;
};

using frame_ref_t = std::shared_ptr<captured_frame_t>;

// Takes a frame's picture for a scope and ends the lock when it had pixels.
class frame_image_t {
 public:
  explicit frame_image_t(frame_ref_t frame)
      : frame_(std::move(frame)), image_(frame_ ? frame_->image() : image_t()) {}
  ~frame_image_t() {
    if (frame_ && image_.has_pixels()) frame_->release_image();
  }
  frame_image_t(const frame_image_t&) = delete;
  frame_image_t& operator=(const frame_image_t&) = delete;
  const image_t& image() const { return image_; }

 private:
  frame_ref_t frame_;
  image_t image_;
};

}  // namespace imaging

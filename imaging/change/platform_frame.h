#pragma once
// A frame of the platform's capture as a captured frame: image() locks the
// platform frame and views its pixels (format 1), release_image() unlocks.

#include <memory>

#include "imaging/change/captured_frame.h"
#include "platform/capture/frame.h"

namespace imaging {

class platform_frame_t : public captured_frame_t {
 public:
  explicit platform_frame_t(std::shared_ptr<const platform::frame_t> frame)
      : frame_(std::move(frame)) {}

  image_t image() override;
  void release_image() override;
  const std::shared_ptr<const platform::frame_t>& frame() const { return frame_; }

 private:
  std::shared_ptr<const platform::frame_t> frame_;
};

// A view of locked platform pixels (empty when the view has none).
image_t image_of(const platform::frame_view_t& view);

}  // namespace imaging

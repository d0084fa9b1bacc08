#pragma once
// Brings the parts of a frame that it may hold wrongly back to the frame
// delivered before it, leaving the freshly grabbed dirty parts alone.

#include <vector>

#include "platform/capture/frame.h"

namespace platform {

// Copies from `last` (same size and format) every part of `stale` outside
// `dirty`, each pixel once.
void fill_in_from(frame_t& frame, const frame_t& last, const std::vector<rect_t>& dirty,
                  const std::vector<rect_t>& stale);

}  // namespace platform

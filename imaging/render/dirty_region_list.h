#pragma once
// The rectangles of a picture that changed, oldest first. A new rectangle
// that continues one of the 16 most recent ones to the right on the same
// rows extends it, so a row of changed blocks becomes one run.

#include <cstdint>
#include <vector>

#include "base/strings/geometry.h"
#include "base/sync/mutex.h"

namespace imaging {

class dirty_region_list_t {
 public:
  static constexpr std::size_t merge_window = 16;

  // Clipped to {0, 0, width, height}; an empty result adds nothing.
  void add(base::rect_t rect, std::int32_t width, std::int32_t height);
  void clear();
  std::vector<base::rect_t> copy() const;
  bool is_empty() const;
  // Rectangles added or extended since the last clear.
  std::int32_t additions() const;

 private:
  mutable base::mutex_t lock_;
  std::vector<base::rect_t> rects_;
  std::int32_t additions_ = 0;
};

}  // namespace imaging

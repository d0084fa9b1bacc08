#include "imaging/render/dirty_region_list.h"

#include <algorithm>
#include <mutex>

namespace imaging {

void dirty_region_list_t::add(base::rect_t rect, std::int32_t width, std::int32_t height) {
  // Left and top too: a rectangle reaching above or left of the picture
  // would otherwise name pixels before its first row.
  rect.left = std::max(rect.left, 0);
  rect.top = std::max(rect.top, 0);
  rect.right = std::min(rect.right, width);
  rect.bottom = std::min(rect.bottom, height);
  if (rect.is_empty()) return;
  std::lock_guard<base::mutex_t> guard(lock_);
  ++additions_;
  const std::size_t look = std::min(rects_.size(), merge_window);
  for (std::size_t i = 0; i < look; ++i) {
    base::rect_t& old = rects_[rects_.size() - 1 - i];
    if (old.right == rect.left && old.top == rect.top && old.bottom == rect.bottom) {
      old.right = rect.right;
      return;
    }
  }
  rects_.push_back(rect);
}

void dirty_region_list_t::clear() {
  std::lock_guard<base::mutex_t> guard(lock_);
  rects_.clear();
  additions_ = 0;
}

std::vector<base::rect_t> dirty_region_list_t::copy() const {
  std::lock_guard<base::mutex_t> guard(lock_);
  return rects_;
}

bool dirty_region_list_t::is_empty() const {
  std::lock_guard<base::mutex_t> guard(lock_);
  return rects_.empty();
}

std::int32_t dirty_region_list_t::additions() const {
  std::lock_guard<base::mutex_t> guard(lock_);
  return additions_;
}

}  // namespace imaging

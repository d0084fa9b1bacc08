#pragma once
// A cursor source that answers what the test sets.

#include <mutex>
#include <optional>

#include "platform/display/cursor.h"

namespace platform::test {

class scripted_cursor_source_t : public i_cursor_source_t {
 public:
  std::optional<cursor_image_t> cursor() override {
    std::lock_guard<std::mutex> guard(lock);
    return image;
  }
  std::optional<point_t> pointer() override {
    std::lock_guard<std::mutex> guard(lock);
    ++pointer_reads;
    return where;
  }

  // A visible w x h cursor of one colour, with its id.
  static cursor_image_t solid(int w, int h, std::uint8_t value, int hot_x = 0, int hot_y = 0) {
    cursor_image_t c;
    c.width = w;
    c.height = h;
    c.hot_x = hot_x;
    c.hot_y = hot_y;
    c.pixels.assign(static_cast<std::size_t>(w) * h * 4, value);
    c.id = cursor_id(c);
    return c;
  }

  std::mutex lock;
  std::optional<cursor_image_t> image;
  std::optional<point_t> where;
  int pointer_reads = 0;
};

}  // namespace platform::test

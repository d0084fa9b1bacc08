#pragma once
// The remote view with scroll bars of its own: at original size a remote
// screen larger than the view shows bars on the axes it overhangs, which
// follow the picture's scroll offset and move it when dragged. The session
// tells where the picture stands; without a session no bar shows.

#include <QScrollBar>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace ui {

// Where the picture stands in the view, in backing pixels.
struct view_scroll_t {
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  // How far it can go on each axis; 0 on an axis that does not scroll.
  std::int32_t range_x = 0;
  std::int32_t range_y = 0;
};

struct view_scroller_t {
  std::function<view_scroll_t()> state;
  // Fractions 0..1 of each axis' range.
  std::function<void(float fx, float fy)> scroll_to;
};

class remote_scroll_bars_t final : public QWidget {
 public:
  // `view` becomes the widget's child.
  remote_scroll_bars_t(QWidget* view, QWidget* parent = nullptr);

  void set_scroller(view_scroller_t scroller);
  // Reads the picture's place again (a new picture, a new size).
  void refresh();

  QScrollBar& horizontal() { return *horizontal_; }
  QScrollBar& vertical() { return *vertical_; }

 private:
  void moved();

  QScrollBar* horizontal_;
  QScrollBar* vertical_;
  view_scroller_t scroller_;
  bool updating_ = false;
};

}  // namespace ui

#pragma once
// The remote view with scroll bars of its own: at original size a remote
// screen larger than the view shows a bar on each axis it overhangs. The
// bars lie over the view's edges rather than beside it, so the picture
// keeps the whole view; they show for a moment whenever the picture moves
// or gains an overhang, and while the pointer is on one, which then drags
// it. They are also the pointer's scroll target: a move near an edge (or
// across the view, as the settings choose) scrolls the picture.

#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "ui/session/windows/pointer_input.h"

namespace ui {

// Where the picture stands in the view, in backing pixels.
struct view_scroll_t {
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  // How far it can go on each axis; 0 on an axis that does not scroll.
  std::int32_t range_x = 0;
  std::int32_t range_y = 0;
  bool operator==(const view_scroll_t&) const = default;
};

struct view_scroller_t {
  std::function<view_scroll_t()> state;
  // Fractions 0..1 of each axis' range; true when the picture moved.
  std::function<bool(float fx, float fy)> scroll_to;
};

class remote_scroll_bars_t final : public QWidget, public i_scroll_target_t {
 public:
  // `view` becomes the widget's child and fills it.
  explicit remote_scroll_bars_t(QWidget* view, QWidget* parent = nullptr);

  void set_scroller(view_scroller_t scroller);
  // Reads the picture's place again (a new picture, a new size, a scroll);
  // a change shows the bars for a moment.
  void refresh();
  // How long the bars stay after a change (a test's seam).
  void set_shown_ms(int ms) { hide_timer_.setInterval(ms); }

  QScrollBar& horizontal() { return *horizontal_; }
  QScrollBar& vertical() { return *vertical_; }

  // i_scroll_target_t, for the pointer: mode 0 while the picture overhangs.
  std::uint32_t view_mode() override;
  void scroll_state(float& offset_x, float& offset_y, float& extent_w, float& extent_h) override;
  bool scroll_to(float fx, float fy) override;
  void redraw() override { refresh(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void moved();
  void place_bars();
  void hide_unless_held();

  QWidget* view_;
  QScrollBar* horizontal_;
  QScrollBar* vertical_;
  QTimer hide_timer_;
  view_scroller_t scroller_;
  view_scroll_t last_;
  bool shown_ = false;
  bool updating_ = false;
};

}  // namespace ui

/*
 * Keeps two scroll bars in step with a picture that is reached through the scroller's callbacks.
 * refresh pulls the picture's state into the bars, and a changed bar value goes back as fractions
 * through moved; updating_ separates the two directions, so that a refresh does not itself scroll
 * the picture. A bar is visible only while shown_ is set and its axis had a range at the last
 * refresh, and the timer clears shown_ again.
 */
#include "ui/session/windows/remote_scroll_bars.h"

#include <QResizeEvent>

namespace ui {

namespace {

constexpr int shown_ms = 1500;

void show_range(QScrollBar& bar, std::int32_t range, std::int32_t offset, std::int32_t page) {
  if (range <= 0) return;
  // The range goes first because QScrollBar holds its value within the current range: an offset of
  // 900 would be cut to 500 under an old maximum of 500.
  bar.setRange(0, range);
  bar.setPageStep(page > 0 ? page : 1);
  bar.setSingleStep(32);
  bar.setValue(offset);
}

float fraction(const QScrollBar& bar) {
  return bar.maximum() > 0 ? static_cast<float>(bar.value()) / static_cast<float>(bar.maximum())
                           : 0.0f;
}

}  // namespace

remote_scroll_bars_t::remote_scroll_bars_t(QWidget* view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      horizontal_(new QScrollBar(Qt::Horizontal, this)),
      vertical_(new QScrollBar(Qt::Vertical, this)) {
  // As a child the view is deleted with this widget, and it is a sibling of the bars, which
  // place_bars therefore raises above it.
  view_->setParent(this);
  // The bars never take the keyboard from the view.
  for (QScrollBar* bar : {horizontal_, vertical_}) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { moved(); });
  }
  hide_timer_.setSingleShot(true);
  hide_timer_.setInterval(shown_ms);
  QObject::connect(&hide_timer_, &QTimer::timeout, this, [this] { hide_unless_held(); });
}

void remote_scroll_bars_t::set_scroller(view_scroller_t scroller) {
  scroller_ = std::move(scroller);
  // Forgetting the old state makes a new picture that overhangs count as a change, even if it
  // stands exactly where the last one did.
  last_ = {};
  refresh();
}

void remote_scroll_bars_t::refresh() {
  const view_scroll_t state = scroller_.state ? scroller_.state() : view_scroll_t{};
  const qreal ratio = view_->devicePixelRatioF();
  updating_ = true;
  show_range(*horizontal_, state.range_x, state.offset_x,
             static_cast<std::int32_t>(view_->width() * ratio));
  show_range(*vertical_, state.range_y, state.offset_y,
             static_cast<std::int32_t>(view_->height() * ratio));
  updating_ = false;
  // A picture that moved or gained an overhang shows where it stands.
  if (!(state == last_) && (state.range_x > 0 || state.range_y > 0)) {
    shown_ = true;
    hide_timer_.start();
  }
  // Must come before place_bars, which takes the ranges from last_.
  last_ = state;
  place_bars();
}

void remote_scroll_bars_t::place_bars() {
  const bool across = shown_ && last_.range_x > 0;
  const bool down = shown_ && last_.range_y > 0;
  const int tall = horizontal_->sizeHint().height();
  const int wide = vertical_->sizeHint().width();
  // With both bars up each gives way to the other in the corner: in an 800 by 600 widget with bars
  // 16 thick, this one is 784 wide and the vertical one 584 high.
  horizontal_->setGeometry(0, height() - tall, width() - (down ? wide : 0), tall);
  vertical_->setGeometry(width() - wide, 0, wide, height() - (across ? tall : 0));
  horizontal_->setVisible(across);
  vertical_->setVisible(down);
  horizontal_->raise();
  vertical_->raise();
}

void remote_scroll_bars_t::hide_unless_held() {
  // A bar the pointer is on stays, so that it can be dragged.
  if (horizontal_->underMouse() || vertical_->underMouse() || horizontal_->isSliderDown() ||
      vertical_->isSliderDown()) {
    // The timer is single-shot, so it is started again to repeat the check later.
    hide_timer_.start();
    return;
  }
  shown_ = false;
  place_bars();
}

void remote_scroll_bars_t::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  view_->setGeometry(rect());
  place_bars();
}

void remote_scroll_bars_t::moved() {
  if (updating_ || !scroller_.scroll_to) return;
  // Both fractions go out whichever bar changed. Each scroll that moves the picture restarts the
  // countdown.
  if (scroller_.scroll_to(fraction(*horizontal_), fraction(*vertical_))) {
    shown_ = true;
    hide_timer_.start();
  }
}

std::uint32_t remote_scroll_bars_t::view_mode() {
  const view_scroll_t state = scroller_.state ? scroller_.state() : view_scroll_t{};
  return state.range_x > 0 || state.range_y > 0 ? 0 : 1;
}

// A view 800 wide at ratio 1.5 with a range of 300 reports an extent of 1500, so extent less view
// gives the range back.
void remote_scroll_bars_t::scroll_state(float& offset_x, float& offset_y, float& extent_w,
                                        float& extent_h) {
  const view_scroll_t state = scroller_.state ? scroller_.state() : view_scroll_t{};
  const qreal ratio = view_->devicePixelRatioF();
  offset_x = static_cast<float>(state.offset_x);
  offset_y = static_cast<float>(state.offset_y);
  // The picture's extent: the view and what it overhangs.
  extent_w = static_cast<float>(view_->width() * ratio) + static_cast<float>(state.range_x);
  extent_h = static_cast<float>(view_->height() * ratio) + static_cast<float>(state.range_y);
}

bool remote_scroll_bars_t::scroll_to(float fx, float fy) {
  return scroller_.scroll_to && scroller_.scroll_to(fx, fy);
}

}  // namespace ui

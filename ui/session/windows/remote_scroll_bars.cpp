#include "ui/session/windows/remote_scroll_bars.h"

#include <QGridLayout>

namespace ui {

namespace {

void show_range(QScrollBar& bar, std::int32_t range, std::int32_t offset, std::int32_t page) {
  bar.setVisible(range > 0);
  if (range <= 0) return;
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
      horizontal_(new QScrollBar(Qt::Horizontal, this)),
      vertical_(new QScrollBar(Qt::Vertical, this)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(view, 0, 0);
  grid->addWidget(vertical_, 0, 1);
  grid->addWidget(horizontal_, 1, 0);
  // The bars never take the keyboard from the view.
  for (QScrollBar* bar : {horizontal_, vertical_}) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { moved(); });
  }
}

void remote_scroll_bars_t::set_scroller(view_scroller_t scroller) {
  scroller_ = std::move(scroller);
  refresh();
}

void remote_scroll_bars_t::refresh() {
  const view_scroll_t state = scroller_.state ? scroller_.state() : view_scroll_t{};
  QWidget* view = layout()->itemAt(0)->widget();
  const qreal ratio = view->devicePixelRatioF();
  updating_ = true;
  show_range(*horizontal_, state.range_x, state.offset_x,
             static_cast<std::int32_t>(view->width() * ratio));
  show_range(*vertical_, state.range_y, state.offset_y,
             static_cast<std::int32_t>(view->height() * ratio));
  updating_ = false;
}

void remote_scroll_bars_t::moved() {
  if (updating_ || !scroller_.scroll_to) return;
  scroller_.scroll_to(fraction(*horizontal_), fraction(*vertical_));
}

}  // namespace ui

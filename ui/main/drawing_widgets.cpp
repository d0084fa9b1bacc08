#include "ui/main/drawing_widgets.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

#include "ui/main/image_helpers.h"

namespace ui {

void status_dot_t::set_status(std::int64_t status) {
  status_ = status >= 0 && status <= 3 ? status : 0;
  update();
}

QColor status_dot_t::colour_of(std::int64_t status) {
  switch (status) {
    case 1:
      return Qt::red;
    case 2:
      return Qt::green;
    case 3:
      return Qt::transparent;
    default:
      return Qt::gray;
  }
}

void status_dot_t::paintEvent(QPaintEvent*) {
  if (status_ == 3) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  const double radius = std::min(width(), height()) / 2.0;
  QColor inner = colour_of(status_);
  QColor outer = inner;
  outer.setAlpha(0);
  // Solid to 2.5, then fading out to the smaller half side.
  QRadialGradient gradient(centre, radius);
  const double solid = radius > 0 ? std::min(2.5 / radius, 1.0) : 1.0;
  gradient.setColorAt(0, inner);
  gradient.setColorAt(solid, inner);
  gradient.setColorAt(1, outer);
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  p.drawEllipse(centre, radius, radius);
}

void client_gradient_view_t::set_client_id(std::uint32_t id) {
  id_ = id;
  update();
}

void client_gradient_view_t::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // 135 degrees counted with y up: from the bottom right to the top left.
  QLinearGradient gradient(QRectF(rect()).bottomRight(), QRectF(rect()).topLeft());
  gradient.setColorAt(0, client_colour(id_, false));
  gradient.setColorAt(1, client_colour(id_, true));
  p.fillRect(rect(), gradient);
}

void aspect_fill_view_t::set_image(const QImage& image) {
  image_ = image;
  update();
}

QRectF aspect_fill_view_t::source_rect(QSize image, QSize frame) {
  if (image.isEmpty() || frame.isEmpty()) return {};
  const double scale =
      std::max(double(frame.width()) / image.width(), double(frame.height()) / image.height());
  const double w = frame.width() / scale;
  const double h = frame.height() / scale;
  return {(image.width() - w) / 2, (image.height() - h) / 2, w, h};
}

void aspect_fill_view_t::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(rect()), image_, source_rect(image_.size(), size()));
}

left_flow_layout_t::~left_flow_layout_t() {
  for (QLayoutItem* item : items_) delete item;
}

QLayoutItem* left_flow_layout_t::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* left_flow_layout_t::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

QSize left_flow_layout_t::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void left_flow_layout_t::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int left_flow_layout_t::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int gap = spacing() < 0 ? 6 : spacing();
  int x = area.x();
  int y = area.y();
  int row_height = 0;
  for (QLayoutItem* item : items_) {
    const QSize hint = item->sizeHint();
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += row_height + gap;
      row_height = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + gap;
    row_height = std::max(row_height, hint.height());
  }
  return y + row_height - rect.y() + contentsMargins().bottom();
}

}  // namespace ui

/*
 * Places children inside their containers and paints the backgrounds the windows use. The anchor
 * layout works out each item's rectangle from the container alone, so items may overlap and none
 * moves another. The blur view renders its parent into an image and passes that through the
 * saturation and blur functions on each paint. The palette-following panel works out its colours
 * when the palette or style changes and stores them, and painting just reads the stored values.
 */
#include "ui/widgets/shared_views.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

#include "ui/widgets/colours.h"

namespace ui {

anchor_layout_t::anchor_layout_t(QWidget* container) : QLayout(container) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its item wrappers and must delete them itself; the widgets inside belong to the
// container and are not touched.
anchor_layout_t::~anchor_layout_t() {
  for (entry_t& entry : items_) delete entry.item;
}

void anchor_layout_t::add(QWidget* child, anchor_t anchor, QMargins insets) {
  // Gives the child the container as its parent and takes it out of a layout that managed it
  // before; the wrapper made next does neither.
  addChildWidget(child);
  items_.push_back({new QWidgetItem(child), anchor, insets});
  invalidate();
}

// QLayout::addWidget ends up here, so a widget added that way fills the container without insets.
void anchor_layout_t::addItem(QLayoutItem* item) { items_.push_back({item, anchor_t::fill, {}}); }

QLayoutItem* anchor_layout_t::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)].item : nullptr;
}

// Passes ownership to the caller, since an erased entry is no longer deleted by the destructor.
// Later items move down one index, and an index out of range gives null, which ends a
// take-until-null loop.
QLayoutItem* anchor_layout_t::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)].item;
  items_.erase(items_.begin() + index);
  return item;
}

// Takes the largest wish in each direction, not a sum, because items may overlap. A fill item of
// 100 x 50 with insets 4, 6, 8, 10 asks for 112 x 66, a bottom item of 60 x 80 asks for 60 x 90,
// and the result is 112 x 90.
QSize anchor_layout_t::sizeHint() const {
  QSize size;
  for (const entry_t& entry : items_) {
    QSize wanted = entry.item->sizeHint();
    if (entry.anchor == anchor_t::fill)
      wanted += QSize(entry.insets.left() + entry.insets.right(),
                      entry.insets.top() + entry.insets.bottom());
    if (entry.anchor == anchor_t::bottom_centre) wanted.rheight() += 10;
    size = size.expandedTo(wanted);
  }
  return size;
}

void anchor_layout_t::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  for (const entry_t& entry : items_) {
    // Without this bound, a corner item wider than the container would start to the left of it.
    const QSize wanted = entry.item->sizeHint().boundedTo(rect.size());
    switch (entry.anchor) {
      case anchor_t::fill:
        entry.item->setGeometry(rect.marginsRemoved(entry.insets));
        break;
      case anchor_t::bottom_centre:
        entry.item->setGeometry(QRect(rect.x() + (rect.width() - wanted.width()) / 2,
                                      rect.y() + rect.height() - 10 - wanted.height(),
                                      wanted.width(), wanted.height()));
        break;
      case anchor_t::top_right:
        entry.item->setGeometry(QRect(rect.x() + rect.width() - wanted.width(), rect.y(),
                                      wanted.width(), wanted.height()));
        break;
    }
  }
}

vertical_scroll_t::vertical_scroll_t(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // QScrollArea needs the content's layout in place before setWidget, which also takes ownership
  // of the content; content_ only borrows it.
  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(0, 0, 0, 0);
  // Leaves spare height below the rows instead of sharing it out among them.
  layout->setAlignment(Qt::AlignTop);
  setWidget(content_);
}

// The weights add up to 1, so a grey pixel stays as it is at any saturation. With saturation 2,
// (100, 150, 200) has luminance 142.98 and becomes (57, 157, 255), the blue clamped down from 257.
QImage saturated(const QImage& source, double saturation) {
  // The loop needs 32-bit pixels with straight alpha: premultiplied channels may not exceed alpha,
  // which scaling them could break.
  QImage out = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb pixel = line[x];
      const double lum = 0.2125 * qRed(pixel) + 0.7154 * qGreen(pixel) + 0.0721 * qBlue(pixel);
      const auto channel = [&](int value) {
        return std::clamp(static_cast<int>(std::lround(lum + saturation * (value - lum))), 0, 255);
      };
      line[x] =
          qRgba(channel(qRed(pixel)), channel(qGreen(pixel)), channel(qBlue(pixel)), qAlpha(pixel));
    }
  }
  return out;
}

QImage blurred(const QImage& source, double radius) {
  if (source.isNull() || radius <= 0) return source;
  QGraphicsScene scene;
  // The scene takes ownership of the item and the item of the effect, so both go when the scene
  // does.
  auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(source));
  auto* blur = new QGraphicsBlurEffect;
  blur->setBlurRadius(radius);
  blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
  item->setGraphicsEffect(blur);
  scene.addItem(item);
  QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  // The blur spreads past the picture; rendering just the source rectangle cuts that off and keeps
  // the size.
  scene.render(&painter, QRectF(out.rect()), QRectF(source.rect()));
  return out;
}

blur_view_t::blur_view_t(QWidget* parent) : QWidget(parent) {}

void blur_view_t::set_radius(double radius) {
  radius_ = radius;
  update();
}

void blur_view_t::set_saturation(double saturation) {
  saturation_ = saturation;
  update();
}

void blur_view_t::set_background(QColor background) {
  background_ = background;
  update();
}

QImage blur_view_t::filtered_behind() {
  QImage behind(size(), QImage::Format_ARGB32_Premultiplied);
  behind.fill(background_);
  if (QWidget* below = parentWidget(); below != nullptr && !size().isEmpty()) {
    // The parent draws this area with this view drawing nothing meanwhile.
    grabbing_ = true;
    QPainter painter(&behind);
    // The region is this view's place in the parent's coordinates, and its top-left corner lands
    // at the image's origin. DrawChildren reaches this view too, so without the flag paintEvent
    // would call back into this method endlessly.
    below->render(&painter, QPoint(), QRegion(geometry()),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    grabbing_ = false;
  }
  return blurred(saturated(behind, saturation_), radius_);
}

void blur_view_t::paintEvent(QPaintEvent*) {
  if (grabbing_) return;
  QPainter painter(this);
  painter.drawImage(0, 0, filtered_behind());
}

colour_fill_view_t::colour_fill_view_t(QWidget* parent) : QWidget(parent) {}

void colour_fill_view_t::set_colours(int first, int second) {
  first_ = first;
  if (second != 0) second_ = second;
}

void colour_fill_view_t::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!gradient_) {
    painter.fillRect(event->rect(), select_colour(first_));
    return;
  }
  // 140 degrees, counted from the x axis upwards as the design has it.
  const QPointF centre = QRectF(rect()).center();
  const double angle = qDegreesToRadians(140.0);
  const double half = 0.5 * std::hypot(width(), height());
  // The sine is negated because y grows downwards. For 300 x 400, half is 250 and along is about
  // (-191.5, -160.7), so the first colour starts at the lower right and the second ends at the
  // upper left.
  const QPointF along(std::cos(angle) * half, -std::sin(angle) * half);
  QLinearGradient gradient(centre - along, centre + along);
  gradient.setColorAt(0, select_colour(first_));
  gradient.setColorAt(1, select_colour(second_));
  painter.fillRect(rect(), gradient);
}

// QWidget's own handler ignores a press, which would send it on to the parent.
void colour_fill_view_t::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Palette events during base construction do not reach this class's changeEvent, so the first
// colours are taken here.
appearance_view_t::appearance_view_t(QWidget* parent) : QWidget(parent) { follow_palette(); }

QColor appearance_view_t::shadow_colour() const {
  const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
  return shadow != nullptr ? shadow->color() : QColor();
}

void appearance_view_t::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    follow_palette();
}

void appearance_view_t::follow_palette() {
  auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
  // The effect is made once and then recoloured; setGraphicsEffect hands it to the widget.
  if (shadow == nullptr) {
    shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 10);
    shadow->setBlurRadius(10);
    setGraphicsEffect(shadow);
  }
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  if (dark) {
    background_ = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
    shadow->setColor(Qt::black);
    border_width_ = 0.6;
    border_colour_ = Qt::gray;
  } else {
    background_ = Qt::white;
    shadow->setColor(Qt::gray);
  }
  update();
}

void appearance_view_t::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  if (border_width_ > 0) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border_colour_, border_width_));
    // A pen straddles its path, so a 0.6 wide border is drawn 0.3 inside each edge to stay wholly
    // visible.
    const double half = border_width_ / 2;
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
  }
}

}  // namespace ui

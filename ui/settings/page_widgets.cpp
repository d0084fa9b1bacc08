#include "ui/settings/page_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGroupBox>

namespace ui {

section_box_t::section_box_t(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void section_box_t::paintEvent(QPaintEvent* event) {
  QGroupBox::paintEvent(event);
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QRect label =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
  QPainter painter(this);
  painter.setPen(QPen(line_colour, line_width));
  const double y = label.bottom() + 4;
  painter.drawLine(QPointF(line_margin, y), QPointF(width() - line_margin, y));
}

colour_button_t::colour_button_t(const QString& title, QWidget* parent)
    : QPushButton(title, parent) {}

QColor colour_button_t::current_fill() const {
  QColor fill = background;
  if (isDown()) fill.setAlphaF(fill.alphaF() * 0.5);
  return fill;
}

void colour_button_t::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (has_shadow) {
    QPainterPath shadow;
    shadow.addRoundedRect(area.translated(0, 0.7), 5, 5);
    painter.fillPath(shadow, QColor(64, 64, 64));
  }
  QPainterPath path;
  path.addRoundedRect(area, 5, 5);
  painter.fillPath(path, current_fill());
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace ui

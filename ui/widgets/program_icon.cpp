/*
 * Paints the icon in code at the requested side, working back to front on a 128-unit canvas so
 * that later shapes cover earlier ones.
 */
#include "ui/widgets/program_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

QImage program_icon(int side) {
  QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  // The picture's own units: a 128 x 128 canvas.
  painter.scale(side / 128.0, side / 128.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x13, 0x44, 0x9c));
  painter.drawRoundedRect(QRectF(8, 8, 112, 112), 24, 24);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(26, 32, 76, 50), 6, 6);
  painter.setBrush(QColor(0x19, 0x5b, 0xcd));
  painter.drawRoundedRect(QRectF(32, 38, 64, 38), 3, 3);
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(50, 96, 28, 6));
  // The neck runs from y = 82, the frame's lower edge, to 82 + 14 = 96, the foot's top, so no gap
  // shows.
  painter.drawRect(QRectF(58, 82, 12, 14));
  QPainterPath line;
  line.moveTo(44, 66);
  line.lineTo(58, 52);
  line.lineTo(68, 62);
  line.lineTo(84, 46);
  // A brush left on would fill the area between the open line and its closing chord.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(line);
  return icon;
}

}  // namespace ui

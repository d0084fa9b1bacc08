#include "ui/session/toolbar/channel_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/session/panel/session_panel.h"
#include "ui/widgets/colours.h"

namespace ui {

namespace {

constexpr int palette_blue = 11;
constexpr int palette_grey = 21;

// A monitor's segment reads 1 to 3, later ones "n".
QString monitor_mark(std::int32_t id) {
  if (id >= 0 && id <= 2) return QString::number(id + 1);
  return QStringLiteral("n");
}

void draw_screen(QPainter& p, std::int32_t id, bool selected, const QColor& ink) {
  const QRectF screen(1.5, 2.5, 17, 12);
  p.setPen(QPen(ink, 1.5));
  p.setBrush(selected ? QBrush(ink) : QBrush(Qt::NoBrush));
  p.drawRoundedRect(screen, 2, 2);
  p.drawLine(QPointF(10, 14.5), QPointF(10, 17.5));
  p.drawLine(QPointF(6, 18), QPointF(14, 18));
  QFont font = p.font();
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  p.setPen(selected ? QColor(Qt::white) : ink);
  p.drawText(screen, Qt::AlignCenter, monitor_mark(id));
}

void draw_folder(QPainter& p, bool selected, const QColor& ink) {
  QPainterPath folder;
  folder.moveTo(2, 5);
  folder.lineTo(8, 5);
  folder.lineTo(10, 7);
  folder.lineTo(18, 7);
  folder.lineTo(18, 16);
  folder.lineTo(2, 16);
  folder.closeSubpath();
  p.setPen(QPen(ink, 1.5));
  p.setBrush(selected ? QBrush(ink) : QBrush(Qt::NoBrush));
  p.drawPath(folder);
}

void draw_shield(QPainter& p, bool selected, const QColor& ink) {
  QPainterPath shield;
  shield.moveTo(10, 2);
  shield.lineTo(17, 5);
  shield.cubicTo(17, 12, 14, 16, 10, 18);
  shield.cubicTo(6, 16, 3, 12, 3, 5);
  shield.closeSubpath();
  p.setPen(QPen(ink, 1.5));
  p.setBrush(selected ? QBrush(ink) : QBrush(Qt::NoBrush));
  p.drawPath(shield);
}

QPixmap draw_channel(std::int32_t id, bool selected) {
  QPixmap picture(channel_image_side, channel_image_side);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = selected ? select_colour(palette_blue) : select_colour(palette_grey);
  if (id == channel_file_manager) {
    draw_folder(p, selected, ink);
  } else if (id == channel_vpn) {
    draw_shield(p, selected, ink);
  } else {
    draw_screen(p, id, selected, ink);
  }
  return picture;
}

}  // namespace

QString channel_image_name(std::int32_t id, bool selected) {
  if (id == channel_vpn) return selected ? "i_vpn_small" : "i_vpn_unselected";
  if (id == channel_file_manager) return selected ? "ft_folder" : "ft_folder_empty";
  return (selected ? QStringLiteral("screen_selected_%1") : QStringLiteral("screen_%1"))
      .arg(monitor_mark(id));
}

QIcon channel_icon(std::int32_t id) {
  QIcon icon;
  icon.addPixmap(draw_channel(id, false), QIcon::Normal, QIcon::Off);
  icon.addPixmap(draw_channel(id, true), QIcon::Normal, QIcon::On);
  return icon;
}

}  // namespace ui

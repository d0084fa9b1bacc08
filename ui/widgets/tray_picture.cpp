#include "ui/widgets/tray_picture.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/colours.h"
#include "ui/widgets/program_icon.h"

namespace ui {

std::vector<QRectF> user_picture_frames(double width, double height, int count) {
  std::vector<QRectF> frames;
  if (count <= 0) return frames;
  const double step = width / (2.0 * count);
  for (int i = 0; i < count; ++i)
    frames.emplace_back(width / 2 - (count - 1) * step + i * step, 0, width / 2, height / 2);
  return frames;
}

QImage compose_tray_icon(const QImage& icon, bool badge,
                         const std::vector<connected_user_t>& users) {
  QImage out = (icon.isNull() ? program_icon(64) : icon)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  const std::vector<QRectF> frames =
      user_picture_frames(out.width(), out.height(), static_cast<int>(users.size()));
  for (std::size_t i = 0; i < users.size(); ++i) {
    // Qt's y grows downwards: the bottom half, as the dock's lower half.
    QRectF frame = frames[i];
    frame.moveTop(out.height() - frame.height());
    QPainterPath round;
    round.addEllipse(frame);
    painter.save();
    painter.setClipPath(round);
    if (users[i].picture.isNull())
      painter.fillRect(frame, select_colour(1));
    else
      painter.drawImage(frame, users[i].picture);
    painter.restore();
    painter.setPen(QPen(Qt::black, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(frame);
  }
  if (badge) {
    const double side = out.width() * 0.35;
    painter.setPen(Qt::NoPen);
    painter.setBrush(select_colour(6));
    painter.drawEllipse(QRectF(out.width() - side, 0, side, side));
  }
  return out;
}

}  // namespace ui

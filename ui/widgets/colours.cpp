#include "ui/widgets/colours.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace ui {

namespace {

struct rgba_t {
  double r, g, b, a;
};

constexpr double c(int value) { return value / 255.0; }

// Numbers 1 to 22; 23 and 24 repeat 17 and 19.
constexpr std::array<rgba_t, 22> colour_table = {{
    {c(160), c(160), c(160), 1},
    {c(236), c(28), c(36), 1},
    {c(88), c(194), c(104), 1},
    {c(125), c(166), c(237), 1},
    {c(95), c(136), c(207), 1},
    {c(251), c(65), c(55), 1},
    {c(202), c(10), 0, 1},
    {1, 1, 1, 1},
    {c(129), c(129), c(129), 1},
    {c(252), c(125), c(54), 1},
    {0, c(120), c(215), 1},
    {c(64), c(64), c(64), 1},
    {c(223), c(80), 0, 1},
    {c(74), c(74), c(74), 1},
    {1, 1, 1, 0.7},
    {c(52), c(108), 0.8, 1},
    {c(66), c(135), 1, 1},
    {c(19), c(68), c(156), 1},
    {c(25), c(91), c(205), 1},
    {0, c(168), c(25), 1},
    {0.4, 0.4, 0.4, 1},
    {0.95, 0.95, 0.95, 1},
}};

}  // namespace

QColor select_colour(int number) {
  if (number == 23) number = 17;
  if (number == 24) number = 19;
  if (number < 1 || number > static_cast<int>(colour_table.size())) return QColor(Qt::transparent);
  const rgba_t& entry = colour_table[static_cast<std::size_t>(number - 1)];
  return QColor::fromRgbF(static_cast<float>(entry.r), static_cast<float>(entry.g),
                          static_cast<float>(entry.b), static_cast<float>(entry.a));
}

QImage rounded_image(const QImage& source, QSize size) {
  if (source.isNull()) return {};
  if (size.isEmpty()) size = source.size();
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.setFillRule(Qt::OddEvenFill);
  clip.addEllipse(QRectF(0, 0, size.width(), size.height()));
  painter.setClipPath(clip);
  painter.drawImage(QRect(QPoint(0, 0), size), source);
  return out;
}

QImage menu_icon(const QImage& source) {
  if (source.isNull()) return {};
  constexpr int side = 17;
  QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRect(0, 0, side, side), source);
  return out;
}

}  // namespace ui

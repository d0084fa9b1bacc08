#pragma once
// The numbered colours every window shares (1 to 24; any other number is
// transparent), and the small picture helpers: round clipping and the
// 17-pixel menu icon.

#include <QColor>
#include <QImage>
#include <QSize>

namespace ui {

QColor select_colour(int number);

// `source` scaled into `size` (its own size when empty) and clipped to the
// ellipse inscribed in it: a square picture comes back as a circle.
QImage rounded_image(const QImage& source, QSize size = {});

// `source` drawn into a new 17 x 17 picture; null when `source` is.
QImage menu_icon(const QImage& source);

}  // namespace ui

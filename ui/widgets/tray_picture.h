#pragma once
// The tray icon's picture: the program's icon with a dot while a chat is
// unread and the connected users' pictures laid over its lower half. Both
// the frontend's tray and the backend's draw it.

#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

namespace ui {

struct connected_user_t {
  QString name;
  QImage picture;  // may be null
};

// Where the i-th of `count` users' pictures lies on a w x h icon: half its
// size, spread across it from the middle.
std::vector<QRectF> user_picture_frames(double width, double height, int count);

// The icon as the tray shows it; a null `icon` is the program's own.
QImage compose_tray_icon(const QImage& icon, bool badge,
                         const std::vector<connected_user_t>& users);

}  // namespace ui

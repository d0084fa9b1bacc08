#include "ui/session/info/popup.h"

#include <QLayout>
#include <QScreen>

#include "ui/widgets/window_helpers.h"

namespace ui {

bool toggle_popup(QWidget& popup, const QWidget* anchor) {
  if (popup.isVisible()) {
    popup.hide();
    return false;
  }
  popup.setWindowFlag(Qt::Popup, true);
  // Its own size hint: adjustSize would hold a window to 2/3 of the screen.
  if (popup.layout() != nullptr) popup.layout()->activate();
  popup.resize(popup.sizeHint());
  if (anchor != nullptr) {
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    QRect frame(QPoint(below.x() + (anchor->width() - popup.width()) / 2, below.y()), popup.size());
    // Never past the screen's edges: a tall popup moves up and shrinks.
    if (const QScreen* screen = anchor->screen()) {
      frame = placed_inside(frame, screen->availableGeometry());
      popup.resize(frame.size());
    }
    popup.move(frame.topLeft());
  }
  popup.show();
  return true;
}

}  // namespace ui

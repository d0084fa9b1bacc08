#include "ui/session/info/popup.h"

namespace ui {

bool toggle_popup(QWidget& popup, const QWidget* anchor) {
  if (popup.isVisible()) {
    popup.hide();
    return false;
  }
  popup.setWindowFlag(Qt::Popup, true);
  popup.adjustSize();
  if (anchor != nullptr) {
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    popup.move(below.x() + (anchor->width() - popup.width()) / 2, below.y());
  }
  popup.show();
  return true;
}

}  // namespace ui

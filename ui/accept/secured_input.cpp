/*
 * Refuses input at a screen point that lies on a visible secured control and allows it elsewhere,
 * also when the owner lists no controls or the point is outside their window.
 */
#include <QRect>

#include "ui/accept/accept_window_ops.h"

namespace ui {

bool input_allowed_at(const QPoint& global, const i_secured_input_t& owner) {
  const std::vector<QWidget*> controls = owner.secure_controls();
  if (controls.empty()) return true;
  QWidget* window = controls.front()->window();
  if (window == nullptr || !window->frameGeometry().contains(global)) return true;
  for (QWidget* control : controls) {
    if (control == nullptr || !control->isVisible()) continue;
    const QRect area(control->mapToGlobal(QPoint(0, 0)), control->size());
    if (area.contains(global)) return false;
  }
  return true;
}

}  // namespace ui

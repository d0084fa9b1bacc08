#include "ui/session/windows/zoom_frame.h"

namespace ui {

QRect zoom_frame(const zoom_inputs_t& in) {
  // Without a picture there is no size to take: the window's own then.
  if (!in.remote_shown || in.content.isEmpty())
    return QRect(in.geometry.topLeft(), in.default_size);
  QSize size = in.content + in.chrome;
  const QSize outer = size + in.decorations;
  if (!in.stretched &&
      (outer.width() > in.available.width() || outer.height() > in.available.height())) {
    size = QSize(in.content.width() / 2, in.content.height() / 2) + in.chrome;
  }
  return QRect(in.geometry.topLeft(), size);
}

}  // namespace ui

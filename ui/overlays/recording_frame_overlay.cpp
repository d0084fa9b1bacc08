/*
 * Keeps one frame window per recording session, made by the first show() with a non-empty
 * rectangle and moved and repainted by later ones. show() and remove() first pass themselves to
 * `thread_`, and carry on only where it lets them touch the windows.
 */
#include "ui/overlays/recording_frame_overlay.h"

#include "base/strings/color.h"
#include "ui/overlays/screen_frame_overlay.h"

namespace ui {

recording_frame_overlay_t::recording_frame_overlay_t(platform::main_queue_t* queue,
                                                     overlay_view_t::defer_t defer)
    : thread_(queue), defer_(std::move(defer)) {}

recording_frame_overlay_t::~recording_frame_overlay_t() {
  // Comes before the windows close, because calls handed to `thread_` hold `this`.
  thread_.stop();
  for (auto& [session, window] : windows_) window->close();
}

void recording_frame_overlay_t::show(std::uint32_t session, const app::recording_frame_t& frame) {
  // The frame is captured by value, since the caller's reference may be gone when the work runs.
  if (!thread_.here([this, session, frame] { show(session, frame); })) return;
  const base::rect_t& rect = frame.monitor_rect;
  // Has to precede the lookup below, which would add an entry. A window the session already has
  // stays as it is.
  if (rect.is_empty()) return;
  std::unique_ptr<overlay_window_t>& window = windows_[session];
  if (!window) {
    window = std::make_unique<overlay_window_t>();
    window->setWindowTitle(QString::fromLatin1(screen_frame_overlay_t::window_title));
    if (defer_) window->view().set_defer(defer_);
  }
  window->move_to_screen(QRect(rect.left, rect.top, rect.width(), rect.height()));
  const base::color_t colour(frame.colour);
  overlay_view_t::description_t description;
  description.colour = QColor(colour.r, colour.g, colour.b, colour.a);
  // A frame of no width would draw nothing at all.
  description.width = frame.width == 0 ? 1 : frame.width;
  window->view().create_object(description, overlay_view_t::kind_frame);
}

void recording_frame_overlay_t::remove(std::uint32_t session) {
  if (!thread_.here([this, session] { remove(session); })) return;
  auto found = windows_.find(session);
  if (found == windows_.end()) return;
  found->second->close();
  windows_.erase(found);
}

overlay_window_t* recording_frame_overlay_t::window(std::uint32_t session) {
  auto found = windows_.find(session);
  return found == windows_.end() ? nullptr : found->second.get();
}

}  // namespace ui

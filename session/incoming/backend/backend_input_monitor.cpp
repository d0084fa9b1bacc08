#include "session/incoming/backend/backend_input_monitor.h"

#include "channels/input/key_codes.h"

namespace app {

std::unique_ptr<backend_input_monitor_t> backend_input_monitor_t::make() {
  std::unique_ptr<backend_input_monitor_t> made(new backend_input_monitor_t());
  made->activity_ = platform::make_x11_local_activity_source();
  made->cursor_ = platform::make_x11_cursor_source();
  if (!made->activity_ || !made->cursor_) return nullptr;
  // Layouts, monitors and the focus are reported when they can be read.
  made->layout_ = platform::make_x11_keyboard_layout_source();
  made->monitors_ = platform::make_x11_monitor_source();
  made->focus_ = platform::make_x11_focused_window_source();
  platform::local_input_sources_t sources;
  sources.activity = made->activity_.get();
  sources.cursor = made->cursor_.get();
  sources.layout = made->layout_.get();
  sources.layout_id = [](const platform::keyboard_layout_t& layout) {
    return keyboard_layout_id(layout);
  };
  sources.monitors = made->monitors_.get();
  sources.focus = made->focus_.get();
  sources.disk = &made->disk_;
  made->monitor_ = std::make_unique<platform::local_input_monitor_t>(std::move(sources));
  made->monitor_->start();
  return made;
}

backend_input_monitor_t::~backend_input_monitor_t() {
  if (monitor_) monitor_->stop();
}

}  // namespace app

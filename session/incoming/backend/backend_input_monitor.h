#pragma once

// The console's pointer, cursor, keyboard layout, monitors, focused window
// and disks, watched once for all of a backend's sessions: each desktop
// session listens to it, and remote input waits while the local user is active.

#include <memory>

#include "platform/display/cursor.h"
#include "platform/display/focused_window.h"
#include "platform/display/monitors.h"
#include "platform/input/disk_activity_probe.h"
#include "platform/input/keyboard_layout.h"
#include "platform/input/local_activity.h"
#include "platform/input/local_input_monitor.h"

namespace app {

class backend_input_monitor_t {
 public:
  // Started; null without the X input extension or the cursor, so
  // sessions go without the monitor's reports.
  static std::unique_ptr<backend_input_monitor_t> make();
  ~backend_input_monitor_t();
  backend_input_monitor_t(const backend_input_monitor_t&) = delete;
  backend_input_monitor_t& operator=(const backend_input_monitor_t&) = delete;

  platform::local_input_monitor_t* monitor() { return monitor_.get(); }

 private:
  backend_input_monitor_t() = default;

  std::unique_ptr<platform::i_local_activity_source_t> activity_;
  std::unique_ptr<platform::i_cursor_source_t> cursor_;
  std::unique_ptr<platform::i_keyboard_layout_source_t> layout_;
  std::unique_ptr<platform::i_monitor_source_t> monitors_;
  std::unique_ptr<platform::i_focused_window_source_t> focus_;
  platform::disk_activity_probe_t disk_;
  // Last, so it stops polling before its sources go.
  std::unique_ptr<platform::local_input_monitor_t> monitor_;
};

}  // namespace app

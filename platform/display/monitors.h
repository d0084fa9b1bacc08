#pragma once
// The monitors of the desktop as the session side sees them: named
// "screen_%i" after their id, listed by left edge, one of them the main
// monitor. The X11 source asks RandR for its monitors (so virtual monitors
// made with `xrandr --setmonitor` count), else the X screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/rect.h"

namespace platform {

struct monitor_t {
  std::uint32_t id = 0;
  // "screen_%i" of the id.
  std::string name;
  // Bounds in root-window pixels.
  rect_t bounds;
  bool is_main = false;
};

// "screen_%i" of `id`.
std::string monitor_name(std::uint32_t id);

// The monitor named `name`, the main one for an empty name; null when none.
const monitor_t* find_monitor(const std::vector<monitor_t>& monitors, const std::string& name);

// The monitor that shares the most of `window` (first in list order on a
// tie); null when it lies on none.
const monitor_t* monitor_of_window(const std::vector<monitor_t>& monitors, const rect_t& window);

// Sorts by left edge (then top, then id) and marks exactly one main monitor:
// the one flagged, else the one at the origin, else the first.
void order_monitors(std::vector<monitor_t>& monitors);

class i_monitor_source_t {
 public:
  virtual ~i_monitor_source_t() = default;
  // The current monitors, ordered; empty without a display server.
  virtual std::vector<monitor_t> monitors() = 0;
  // `changed` runs (on a thread of the source) after every change of the
  // monitor layout until the returned watch is destroyed.
  class watch_t {
   public:
    virtual ~watch_t() = default;
  };
  virtual std::unique_ptr<watch_t> watch(std::function<void()> changed) = 0;
};

// The X server in DISPLAY; a fresh connection per listing.
std::unique_ptr<i_monitor_source_t> make_x11_monitor_source();

}  // namespace platform

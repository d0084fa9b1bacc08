#include "platform/display/monitors.h"

#include <algorithm>
#include <tuple>

namespace platform {

std::string monitor_name(std::uint32_t id) { return "screen_" + std::to_string(id); }

const monitor_t* find_monitor(const std::vector<monitor_t>& monitors, const std::string& name) {
  for (const monitor_t& monitor : monitors) {
    if (name.empty() ? monitor.is_main : monitor.name == name) return &monitor;
  }
  return nullptr;
}

const monitor_t* monitor_of_window(const std::vector<monitor_t>& monitors, const rect_t& window) {
  const monitor_t* best = nullptr;
  std::int64_t best_area = 0;
  for (const monitor_t& monitor : monitors) {
    const rect_t shared{std::max(monitor.bounds.left, window.left),
                        std::max(monitor.bounds.top, window.top),
                        std::min(monitor.bounds.right, window.right),
                        std::min(monitor.bounds.bottom, window.bottom)};
    if (shared.area() > best_area) {
      best = &monitor;
      best_area = shared.area();
    }
  }
  return best;
}

void order_monitors(std::vector<monitor_t>& monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const monitor_t& a, const monitor_t& b) {
    return std::tie(a.bounds.left, a.bounds.top, a.id) <
           std::tie(b.bounds.left, b.bounds.top, b.id);
  });
  if (monitors.empty()) return;
  auto main =
      std::find_if(monitors.begin(), monitors.end(), [](const monitor_t& m) { return m.is_main; });
  if (main == monitors.end()) {
    main = std::find_if(monitors.begin(), monitors.end(),
                        [](const monitor_t& m) { return m.bounds.left == 0 && m.bounds.top == 0; });
  }
  if (main == monitors.end()) main = monitors.begin();
  for (monitor_t& monitor : monitors) monitor.is_main = &monitor == &*main;
}

}  // namespace platform

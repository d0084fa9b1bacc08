#pragma once
// The coloured frame round every screen while a session watches one: the
// watched screens in the watched colour, the others in the default colour,
// width and colours from the privacy settings ("tq.privacy.screen_frame.*",
// shown only while "tq.features.screen_frame" is on and the mode is 1).
// One overlay window per monitor, titled "Korvane Screen Frame", made at
// the first frame and kept; a change of the monitors makes them anew.
//
// The session calls arrive on the backend's threads and change the map
// under the recursive lock; what touches windows runs on the main thread
// (posted from elsewhere). A root-window capture cannot leave a mapped
// window out, so the peer sees the thin frames in its picture.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/color.h"
#include "config/store/config_item.h"
#include "platform/display/monitors.h"
#include "ui/overlays/overlay_thread.h"
#include "ui/overlays/overlay_window.h"

namespace ui {

class screen_frame_overlay_t {
 public:
  static constexpr const char* window_title = "Korvane Screen Frame";
  static constexpr int created_notice_ms = 500;

  struct env_t {
    config::config_provider_t* provider = nullptr;
    platform::main_queue_t* queue = nullptr;  // null: every call is on the main thread
    std::function<std::vector<platform::monitor_t>()> monitors;
    // "screen_frame_window_created", 0.5 s after the windows were made.
    std::function<void()> windows_created;
    // Delays of the windows' first shows and of the notice (a test seam).
    overlay_view_t::defer_t defer;
  };

  explicit screen_frame_overlay_t(env_t env);
  ~screen_frame_overlay_t();
  screen_frame_overlay_t(const screen_frame_overlay_t&) = delete;
  screen_frame_overlay_t& operator=(const screen_frame_overlay_t&) = delete;

  // Any thread.
  void set_watched_monitor(std::uint32_t session, std::uint8_t monitor);
  void remove_session(std::uint32_t session);
  void set_watched_map(const std::map<std::uint32_t, std::uint8_t>& map);
  // The monitors changed: windows made anew at the next frame.
  void monitors_changed();

  // Main thread (tests).
  bool shown();
  bool windows_created();
  std::size_t window_count() const { return windows_.size(); }
  overlay_window_t& window(std::size_t i) { return *windows_[i]; }

 private:
  void hide();
  void update();
  void create_windows();
  void on_setting();
  void defer(int ms, std::function<void()> work);

  env_t env_;
  base::logger_t logger_{"screen_frame"};
  overlay_thread_t thread_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::recursive_mutex lock_;
  std::map<std::uint32_t, std::uint8_t> watched_;
  bool shown_ = false;
  bool created_ = false;
  std::vector<platform::monitor_t> monitors_;
  std::vector<std::unique_ptr<overlay_window_t>> windows_;
  config::config_item_t<bool> feature_;
  config::config_item_t<std::uint32_t> mode_;
  config::config_item_t<base::color_t> watched_colour_;
  config::config_item_t<base::color_t> default_colour_;
  config::config_item_t<std::uint32_t> width_;
};

}  // namespace ui

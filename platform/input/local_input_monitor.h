#pragma once
// Watches the machine itself, whatever the sessions do: whether the local
// user has been active lately, where the local pointer is, which cursor and
// keyboard layout are shown, which monitor holds the focused window, and
// whether the disks are busy. It polls 120 times a second on a thread of its own and
// tells its listeners only what changed. Remote input may act only while
// `local_input_idle` holds.
//
// Local activity is a pointer action or a key press of a real device: a
// local user typing must be able to stop remote input too.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/cursor.h"
#include "platform/display/focused_window.h"
#include "platform/display/monitors.h"
#include "platform/input/disk_activity_probe.h"
#include "platform/input/keyboard_layout.h"
#include "platform/input/local_activity.h"

namespace platform {

class i_local_input_listener_t {
 public:
  virtual ~i_local_input_listener_t() = default;
  virtual void cursor_changed(const cursor_image_t&) {}
  virtual void activity_changed(const point_t& /*pointer*/, bool /*idle*/) {}
  virtual void disk_activity_changed(bool /*active*/) {}
  virtual void keyboard_layout_changed(std::uint32_t /*layout_id*/) {}
  virtual void screen_changed(const std::string& /*name*/) {}
  virtual void pointer_position(std::uint32_t /*zero*/, const point_t&) {}
};

// Where the monitor looks; any source may be missing (null), and then that
// part is never reported.
struct local_input_sources_t {
  i_local_activity_source_t* activity = nullptr;
  i_cursor_source_t* cursor = nullptr;
  i_keyboard_layout_source_t* layout = nullptr;
  // The keyboard code's number of a layout; 0 for unknown ones.
  std::function<std::uint32_t(const keyboard_layout_t&)> layout_id;
  i_monitor_source_t* monitors = nullptr;
  // Whose monitor counts as the main screen.
  i_focused_window_source_t* focus = nullptr;
  i_disk_probe_t* disk = nullptr;
};

class local_input_monitor_t {
 public:
  static constexpr std::uint64_t idle_after_us = 2'000'000;
  static constexpr std::uint32_t polls_per_second = 120;

  explicit local_input_monitor_t(local_input_sources_t sources);
  ~local_input_monitor_t();
  local_input_monitor_t(const local_input_monitor_t&) = delete;
  local_input_monitor_t& operator=(const local_input_monitor_t&) = delete;

  // Starts polling; the monitor starts out idle.
  void start();
  // Stops polling; no listener call runs after it returns.
  void stop();
  // One poll on the caller's thread (the polling thread runs the same).
  void poll();

  // No local activity for 2 seconds.
  bool local_input_idle() const;
  void set_enabled(bool enabled);
  bool enabled() const;

  // The next poll reports cursor, layout, screen and (when forced) the
  // pointer position, changed or not.
  void request_full_report();
  // 0 never report the local pointer, 1 always, 2 while the user is active.
  void set_pointer_report_mode(std::uint32_t mode);
  // Kept for the session; nothing here reads it.
  void set_remote_flag(bool remote);
  bool remote_flag() const;
  void set_pointer_forced(bool forced);
  // "screen_%i" of the main screen last seen: the focused window's monitor,
  // else the main monitor.
  std::string screen_name() const;
  std::uint64_t polls() const;
  bool disk_disabled() const;

  // Adds the listener and asks for a full report.
  void add_listener(i_local_input_listener_t* listener);
  // Once it returns, the listener is not called again.
  void remove_listener(i_local_input_listener_t* listener);

 private:
  void run();
  bool disk_step();

  local_input_sources_t sources_;

  mutable std::recursive_mutex activity_lock_;
  std::uint64_t last_input_us_ = 0;
  bool enabled_ = true;

  mutable std::recursive_mutex poll_lock_;
  std::vector<i_local_input_listener_t*> listeners_;
  bool force_report_ = false;
  bool was_idle_ = true;
  bool cursor_visible_ = false;
  std::uint32_t cursor_id_ = 0;
  bool cursor_known_ = false;
  point_t pointer_;
  std::uint32_t pointer_mode_ = 0;
  bool remote_flag_ = false;
  bool pointer_forced_ = false;
  std::uint32_t layout_id_ = 0;
  std::string screen_name_;
  bool disk_disabled_ = false;
  std::uint32_t disk_counter_ = 0;
  bool disk_active_ = false;
  std::uint64_t polls_ = 0;
  std::uint64_t activity_seen_ = 0;

  std::mutex thread_lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform

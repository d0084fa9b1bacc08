#include "platform/input/local_input_monitor.h"

#include <algorithm>
#include <chrono>

#include "platform/clock_source.h"
#include "platform/thread_name.h"

namespace platform {

local_input_monitor_t::local_input_monitor_t(local_input_sources_t sources)
    : sources_(std::move(sources)) {
  last_input_us_ = monotonic_us() - idle_after_us;
  if (sources_.activity != nullptr) activity_seen_ = sources_.activity->activity_count();
}

local_input_monitor_t::~local_input_monitor_t() { stop(); }

void local_input_monitor_t::start() {
  {
    std::lock_guard<std::recursive_mutex> guard(activity_lock_);
    last_input_us_ = monotonic_us() - idle_after_us;
  }
  std::lock_guard<std::mutex> guard(thread_lock_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void local_input_monitor_t::stop() {
  {
    std::lock_guard<std::mutex> guard(thread_lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void local_input_monitor_t::run() {
  set_current_thread_name("local_input");
  const auto interval = std::chrono::microseconds(1'000'000 / polls_per_second);
  std::unique_lock<std::mutex> guard(thread_lock_);
  while (!stopping_) {
    guard.unlock();
    const auto begin = std::chrono::steady_clock::now();
    poll();
    guard.lock();
    // The next poll follows one interval after this one began.
    wake_.wait_until(guard, begin + interval, [this] { return stopping_; });
  }
}

bool local_input_monitor_t::local_input_idle() const {
  std::lock_guard<std::recursive_mutex> guard(activity_lock_);
  return monotonic_us() - last_input_us_ >= idle_after_us;
}

void local_input_monitor_t::set_enabled(bool enabled) {
  std::lock_guard<std::recursive_mutex> guard(activity_lock_);
  enabled_ = enabled;
}

bool local_input_monitor_t::enabled() const {
  std::lock_guard<std::recursive_mutex> guard(activity_lock_);
  return enabled_;
}

void local_input_monitor_t::request_full_report() {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  force_report_ = true;
}

void local_input_monitor_t::set_pointer_report_mode(std::uint32_t mode) {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  pointer_mode_ = mode;
}

void local_input_monitor_t::set_remote_flag(bool remote) {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  remote_flag_ = remote;
}

bool local_input_monitor_t::remote_flag() const {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  return remote_flag_;
}

void local_input_monitor_t::set_pointer_forced(bool forced) {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  pointer_forced_ = forced;
  force_report_ = true;
}

std::string local_input_monitor_t::screen_name() const {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  return screen_name_;
}

std::uint64_t local_input_monitor_t::polls() const {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  return polls_;
}

bool local_input_monitor_t::disk_disabled() const {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  return disk_disabled_;
}

void local_input_monitor_t::add_listener(i_local_input_listener_t* listener) {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  listeners_.push_back(listener);
  force_report_ = true;
}

void local_input_monitor_t::remove_listener(i_local_input_listener_t* listener) {
  // Waits for a poll in progress on another thread.
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  std::erase(listeners_, listener);
}

bool local_input_monitor_t::disk_step() {
  // The disks are sampled every fifth poll.
  const std::uint32_t before = disk_counter_++;
  if (before < 4 || disk_disabled_ || sources_.disk == nullptr) return false;
  disk_counter_ = 0;
  const std::optional<bool> active = sources_.disk->sample();
  if (!active) {
    // Counters that cannot be read once will not come back.
    disk_disabled_ = true;
    return false;
  }
  if (*active == disk_active_) return false;
  disk_active_ = *active;
  return true;
}

void local_input_monitor_t::poll() {
  std::lock_guard<std::recursive_mutex> guard(poll_lock_);
  const bool full = force_report_;
  ++polls_;
  std::optional<cursor_image_t> cursor;
  if (sources_.cursor != nullptr) cursor = sources_.cursor->cursor();

  // The costlier looks are spread over the polls.
  const bool every_32 = polls_ % 32 == 0;
  if (every_32 && sources_.activity != nullptr) {
    const std::uint64_t seen = sources_.activity->activity_count();
    if (seen != activity_seen_) {
      activity_seen_ = seen;
      std::lock_guard<std::recursive_mutex> activity(activity_lock_);
      last_input_us_ = monotonic_us();
    }
  }
  bool layout_changed = false;
  if ((every_32 || full) && sources_.layout != nullptr) {
    if (std::optional<keyboard_layout_t> layout = sources_.layout->current()) {
      const std::uint32_t id = sources_.layout_id ? sources_.layout_id(*layout) : 0;
      if (id != layout_id_) {
        layout_id_ = id;
        layout_changed = true;
      }
    }
    layout_changed = layout_changed || full;
  }

  bool cursor_changed = false;
  if (cursor) {
    cursor_changed = (cursor->id != cursor_id_ && !cursor->pixels.empty()) || !cursor_known_ ||
                     cursor->visible != cursor_visible_ || full;
    if (cursor_changed) {
      cursor_known_ = true;
      cursor_visible_ = cursor->visible;
      cursor_id_ = cursor->id;
    }
  }

  bool activity_changed = false;
  const bool idle = local_input_idle();
  if (idle != was_idle_) {
    was_idle_ = idle;
    activity_changed = true;
  }
  if ((pointer_mode_ == 1 || pointer_forced_ || (pointer_mode_ == 2 && !idle)) &&
      sources_.cursor != nullptr) {
    if (std::optional<point_t> where = sources_.cursor->pointer(); where && *where != pointer_) {
      pointer_ = *where;
      activity_changed = true;
    }
  }

  bool screen_changed = false;
  if ((polls_ % 64 == 0 || full) && sources_.monitors != nullptr) {
    const std::vector<monitor_t> monitors = sources_.monitors->monitors();
    // The main screen is the one the local user works on: that of the
    // focused window, else the main monitor.
    const monitor_t* main = nullptr;
    if (sources_.focus != nullptr) {
      if (std::optional<rect_t> window = sources_.focus->focused_window()) {
        main = monitor_of_window(monitors, *window);
      }
    }
    if (main == nullptr) main = find_monitor(monitors, "");
    if (main != nullptr && main->name != screen_name_) {
      screen_name_ = main->name;
      screen_changed = true;
    }
  }
  const bool disk_changed = disk_step();

  if (cursor_changed || activity_changed || disk_changed || layout_changed || screen_changed) {
    // A listener may remove itself (or another) while it is called.
    const std::vector<i_local_input_listener_t*> listeners = listeners_;
    for (i_local_input_listener_t* listener : listeners) {
      if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
      if (cursor_changed) {
        listener->cursor_changed(*cursor);
        if (full && pointer_forced_) listener->pointer_position(0, pointer_);
      }
      if (activity_changed) listener->activity_changed(pointer_, was_idle_);
      if (disk_changed) listener->disk_activity_changed(disk_active_);
      if (layout_changed) listener->keyboard_layout_changed(layout_id_);
      if (screen_changed) listener->screen_changed(screen_name_);
    }
  }
  force_report_ = false;
}

}  // namespace platform

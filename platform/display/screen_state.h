#pragma once
// What the console's X server reports of its screen: the screen saver
// running (the nearest an X server comes to telling a locked screen) and
// the monitors powered down by DPMS (standby, suspend or off: the screens
// sleep). A watch polls a source and tells its listener each change.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

struct screen_state_t {
  bool saver_on = false;  // the screen saver (or the locker that runs as one) shows
  bool asleep = false;    // DPMS has the monitors in standby, suspend or off
  bool operator==(const screen_state_t&) const = default;
};

class i_screen_state_source_t {
 public:
  virtual ~i_screen_state_source_t() = default;
  // Nullopt when the server cannot be asked any more.
  virtual std::optional<screen_state_t> query() = 0;
};

// The screen-saver extension and DPMS of the server in DISPLAY; a part the
// server lacks reads as off. Null without a server.
std::unique_ptr<i_screen_state_source_t> make_x11_screen_state_source();

class screen_state_watch_t {
 public:
  using listener_t = std::function<void(const screen_state_t& now, const screen_state_t& before)>;
  // Asks `source` every `interval` on a thread of its own; the listener
  // hears only changes from the first answer on (which counts as awake and
  // unlocked before), on that thread.
  screen_state_watch_t(i_screen_state_source_t& source, listener_t listener,
                       std::chrono::milliseconds interval = std::chrono::seconds(1));
  // No listener call runs after it returns.
  ~screen_state_watch_t();
  screen_state_watch_t(const screen_state_watch_t&) = delete;
  screen_state_watch_t& operator=(const screen_state_watch_t&) = delete;

  screen_state_t current() const;

 private:
  void run();

  i_screen_state_source_t& source_;
  listener_t listener_;
  std::chrono::milliseconds interval_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  screen_state_t current_;
  std::thread thread_;
};

}  // namespace platform

#pragma once
// Internal to the X11 backends: a thread that serves one connection's
// events until it is stopped.

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/x11/x_connection.h"

namespace platform::x11 {

class event_loop_t {
 public:
  // `step` runs after every wake-up (events pending, or the time-out) with
  // the connection; it answers the longest wait in milliseconds until it
  // wants to run again (negative: stop the loop). Once the connection is
  // lost it runs a last time with null.
  using step_t = std::function<int(Display*)>;

  event_loop_t() = default;
  ~event_loop_t() { stop(); }
  event_loop_t(const event_loop_t&) = delete;
  event_loop_t& operator=(const event_loop_t&) = delete;

  // Takes the connection; the thread is named `name`.
  void start(display_ptr_t display, const char* name, step_t step);
  // Joins the thread; no step runs afterwards. Safe to call twice.
  void stop();

 private:
  void run(step_t step);

  display_ptr_t display_;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  const char* name_ = "";
  std::thread thread_;
};

}  // namespace platform::x11

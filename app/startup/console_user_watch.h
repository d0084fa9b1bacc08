#pragma once
// The service process's notification thread: it follows who sits at the
// console and reports each change. The system-wide service then moves its
// data directories to the new console user.
//
// Linux has no push source for this that we can use without a bus client,
// so the thread polls: seat0's active session (logind), else the owner of
// the lowest-numbered X display socket, else nobody (uid 0). Sleep and wake
// come from logind through app/startup/power_watch.h.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

// The console user's uid as above; 0 for nobody and for the login screen.
uint32_t console_user_uid_now();

// The owner of the lowest-numbered socket "X<n>" in `dir` other than root;
// 0 when there is none.
uint32_t x_display_owner(const char* dir);

class console_user_watch_t {
 public:
  using uid_source_t = std::function<uint32_t()>;
  using change_callback_t = std::function<void(uint32_t uid)>;

  // Takes the first reading, then starts the thread "cuser"; `on_change`
  // runs on it for every change after that reading.
  console_user_watch_t(change_callback_t on_change, uint32_t interval_ms = 2000,
                       uid_source_t source = console_user_uid_now);
  // Stops and joins the thread; a poll in progress finishes first.
  ~console_user_watch_t();
  console_user_watch_t(const console_user_watch_t&) = delete;
  console_user_watch_t& operator=(const console_user_watch_t&) = delete;

 private:
  void run();

  change_callback_t on_change_;
  uid_source_t source_;
  uint32_t interval_ms_;
  uint32_t current_ = 0;  // the watch thread's after construction
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// What the system-wide service does on a change: the data locations are
// set up again for the new console user.
void on_console_user_changed();

}  // namespace app

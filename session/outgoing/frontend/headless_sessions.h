#pragma once
// The frontend's outgoing sessions: kept from their start until each has
// gone, watched for the progress lines of whoever drives a frontend
// without a window, and closed at the frontend's stop.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace base {
class event_dispatcher_t;
}

namespace app {

class event_lines_t;
class headless_session_t;

class headless_sessions_t {
 public:
  using list_t = std::vector<std::unique_ptr<headless_session_t>>;

  struct options_t {
    // Where every presented frame is reported; null: nowhere.
    std::FILE* present_probe = nullptr;
    // Where a session's last picture goes as it ends (PNG); empty: nowhere.
    std::string frame_dump;
    // How long a session waits for the peer's user to accept it.
    std::uint32_t accept_wait_ms = 60000;
  };
  struct hooks_t {
    // Control thread: the restarted peer is back; a new session to it.
    std::function<void(const base::string_t& address, std::uint32_t features)> reconnect;
    // Control thread: the last session has gone.
    std::function<void()> emptied;
    // This machine's own id; empty: unknown.
    std::function<base::string_t()> own_id;
  };

  headless_sessions_t(base::event_dispatcher_t& dispatcher, event_lines_t& events,
                      options_t options, hooks_t hooks);
  ~headless_sessions_t();
  headless_sessions_t(const headless_sessions_t&) = delete;
  headless_sessions_t& operator=(const headless_sessions_t&) = delete;

  // Control thread: kept, and started.
  void add(std::unique_ptr<headless_session_t> session);
  std::size_t count();
  // Whether a session reached the running state.
  bool ran() const { return ran_.load(); }
  // The first session's picture to the frame-dump file.
  void dump_frame();
  // Runs `body` on the sessions, oldest first, held still meanwhile.
  template <class body_t>
  void with_sessions(body_t&& body) {
    std::lock_guard<std::mutex> guard(lock_);
    body(static_cast<const list_t&>(sessions_));
  }
  // The progress lines since the last watch, and the final end of a
  // session that ended by itself.
  void watch();
  // Control thread, at the stop: every session closed, and its end reported.
  void close_all();

 private:
  // The session's end, on the control thread.
  void remove(headless_session_t* session);
  // Reports the VPN of a running session when its state or traffic moved.
  void watch_vpn(headless_session_t& item);
  // Reports a session's wait for the peer's user once; true when the wait
  // has run out.
  bool watch_accept_wait(headless_session_t& item);

  base::event_dispatcher_t& dispatcher_;
  event_lines_t& events_;
  const options_t options_;
  const hooks_t hooks_;
  base::logger_t logger_;
  std::mutex lock_;
  list_t sessions_;  // under lock_
  std::atomic<bool> ran_{false};
};

}  // namespace app

#pragma once
// The background thread "filetransfer" of a local endpoint: runs queued
// requests in turn, one bounded step each, so a huge folder never holds
// back a small one; keeps the folder a pane shows under watch and has it
// listed again, at most once per refresh interval, when it changes.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/event.h"
#include "base/sync/mutex.h"
#include "base/sync/wait_set.h"
#include "base/threading/thread.h"
#include "filetransfer/dir_watcher.h"
#include "filetransfer/directory_sentinel.h"
#include "filetransfer/file_server_request.h"
#include "platform/dir_events.h"

namespace app {

class file_server_t : public request_poster_t {
 public:
  static constexpr std::uint64_t refresh_interval_ms = 500;

  explicit file_server_t(
      std::unique_ptr<platform::i_dir_events_t> events = platform::make_dir_events());
  ~file_server_t() override;
  file_server_t(const file_server_t&) = delete;
  file_server_t& operator=(const file_server_t&) = delete;

  void start(const char* thread_name = "filetransfer");
  // Requests still queued get on_cancelled and are never stepped again.
  void stop();
  bool is_running() const;

  // Never waits for the work.
  void post(const file_server_request_ref_t& request) override;
  // Returns once the worker has dropped the listener's queued requests; a
  // request stepping at that moment finishes its step first.
  void cancel_requests(const void* listener) override;
  // An empty path only stops watching.
  void watch(dir_content_listener_t* listener, const base::string_t& path);
  // No change report reaches the former listener once this begins.
  void unwatch();
  // Lists the watched folder and reports its changes now (rate limited).
  void refresh();

  // For tests: whether a watch is in the wait set.
  bool watching() const { return watching_.load(); }

 private:
  enum command_t : std::uint32_t {
    command_none = 0,
    command_cancel = 1,
    command_watch = 2,
    command_unwatch = 3,
    command_refresh = 4,
  };

  void run();
  // Synchronous: returns once the worker carried it out (at once on the
  // worker itself, and when no worker runs).
  void command(std::uint32_t code, const void* listener, dir_content_listener_t* data,
               const base::string_t& path);
  void carry_out(std::uint32_t code, const void* listener, dir_content_listener_t* data,
                 const base::string_t& path);
  std::uint32_t drop_requests_of(const void* listener);
  void stop_watching();
  void rate_limited_refresh();
  void step_one();
  bool on_worker() const;

  base::logger_t logger_;
  base::thread_t thread_;
  base::wait_set_t wait_set_;
  base::mutex_t queue_lock_;
  base::mutex_t command_lock_;
  base::event_t request_event_;
  base::event_t done_event_;
  std::deque<file_server_request_ref_t> queue_;
  std::uint32_t command_ = command_none;
  const void* command_listener_ = nullptr;
  dir_content_listener_t* command_data_ = nullptr;
  base::string_t command_path_;
  bool started_ = false;
  bool quit_ = false;
  // False once the loop ended; guarded by the queue lock.
  bool loop_alive_ = false;
  std::atomic<bool> watching_{false};
  dir_watcher_t watcher_;
  directory_sentinel_t sentinel_;
  std::uint64_t last_refresh_ms_ = 0;
  bool refresh_pending_ = false;
  std::uint32_t timeout_ms_ = 0;
};

}  // namespace app

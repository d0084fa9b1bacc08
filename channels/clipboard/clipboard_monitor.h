#pragma once
// Watches the desktop clipboard of this process for new text or files and
// tells the sessions' clipboard channels; holds the process's sync mode,
// which the channels consult before anything crosses a session.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging/logger.h"
#include "channels/clipboard/clipboard_text.h"
#include "channels/clipboard/listener_set.h"
#include "platform/clipboard/clipboard.h"

namespace app {

class i_clipboard_listener_t {
 public:
  virtual ~i_clipboard_listener_t() = default;
  virtual void on_text(const clipboard_text_t& text) = 0;
  virtual void on_files(const std::vector<std::string>& paths) = 0;
};

class clipboard_monitor_t final : public i_listener_set_owner_t {
 public:
  static constexpr std::chrono::milliseconds poll_interval{100};

  // `clipboard` is not owned. Without `own_timer` nothing polls but `poll`
  // (tests, or an owner with a timer of its own).
  explicit clipboard_monitor_t(platform::i_clipboard_t& clipboard, bool own_timer = true,
                               clipboard_sync_mode_t mode = clipboard_sync_text |
                                                            clipboard_sync_files);
  ~clipboard_monitor_t() override;
  clipboard_monitor_t(const clipboard_monitor_t&) = delete;
  clipboard_monitor_t& operator=(const clipboard_monitor_t&) = delete;

  // The first listener starts the polling, the last one's removal stops it.
  void add_listener(i_clipboard_listener_t* listener);
  void remove_listener(i_clipboard_listener_t* listener);

  // Every requested bit is in the mode (no bits: always).
  bool allows(clipboard_sync_mode_t flags) const { return (flags & ~mode_.load()) == 0; }
  clipboard_sync_mode_t sync_mode() const { return mode_.load(); }
  void set_sync_mode(clipboard_sync_mode_t mode);

  // One look at the clipboard: listeners hear of contents that changed
  // since the last look or the start. Files win over text.
  void poll();
  bool running() const { return running_.load(); }

  // What the listener set calls. A start takes the current contents as
  // seen; it leaves the clipboard as it is.
  void start() override;
  void stop() override;

 private:
  void run();

  base::logger_t logger_{"clipboard_monitor"};
  platform::i_clipboard_t& clipboard_;
  const bool own_timer_;
  std::atomic<clipboard_sync_mode_t> mode_;
  std::atomic<std::uint64_t> seen_count_;
  std::atomic<bool> running_{false};
  std::mutex timer_lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread timer_;
  // Last: closed first on destruction, before the timer is joined.
  listener_set_t<i_clipboard_listener_t> listeners_{*this};
};

}  // namespace app

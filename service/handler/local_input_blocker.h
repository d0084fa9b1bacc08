#pragma once
// The local input blocker: state 0 passes, 1 blocks every physical input,
// 2 blocks until the local user presses Escape or Return, which tells the
// console user's backend (0x45 kind 3) and, once that was sent, unblocks.
// The events come from the platform's block source on the "event_tap"
// thread. A block also ends by itself after a time limit (logged when the
// block starts), so a lost backend never leaves the machine unusable.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "base/threading/thread.h"
#include "platform/input/input_block_source.h"

namespace app {

class local_input_blocker_t {
 public:
  using source_factory_t = std::function<std::unique_ptr<platform::i_input_block_source_t>()>;
  // Called on the tap thread when the key notice is due. The owner sends it
  // on its own thread and unblocks once it was sent.
  using notice_t = std::function<void()>;

  local_input_blocker_t(source_factory_t factory, notice_t notice, std::uint32_t limit_ms);
  ~local_input_blocker_t();
  local_input_blocker_t(const local_input_blocker_t&) = delete;
  local_input_blocker_t& operator=(const local_input_blocker_t&) = delete;

  bool block();
  bool block_until_key();
  void unblock();
  std::int32_t state() const { return state_.load(); }
  bool tapping() const;

  // The filter: true when the event passes. Runs on the tap thread.
  bool filter_event(const platform::input_block_event_t& event);

 private:
  void run_tap();

  base::logger_t log_;
  source_factory_t factory_;
  notice_t notice_;
  std::uint32_t limit_ms_;
  std::atomic<std::int32_t> state_{0};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> blocked_since_ms_{0};
  mutable std::mutex lock_;
  std::unique_ptr<platform::i_input_block_source_t> source_;
  base::thread_t tap_thread_;
};

}  // namespace app

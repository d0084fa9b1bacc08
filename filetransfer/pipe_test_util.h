#pragma once
// An ordered pipe between two sides of a test, as a link between two
// processes would be: items pushed are handed to the handler on a thread of
// the pipe's own, in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "protocol/records/wire_bytes_test_util.h"

namespace app::test {

// Hands each item to a handler on a thread of its own, in order, as a link
// between two processes would.
class pipe_t {
 public:
  explicit pipe_t(std::function<void(const bytes_t&)> handler)
      : handler_(std::move(handler)), thread_([this] { run(); }) {}
  ~pipe_t() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void push(const bytes_t& bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(bytes);
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [&] { return ending_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const bytes_t bytes = queue_.front();
      queue_.pop_front();
      hold.unlock();
      handler_(bytes);
      hold.lock();
    }
  }
  std::function<void(const bytes_t&)> handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<bytes_t> queue_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace app::test

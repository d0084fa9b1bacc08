#pragma once
// One-shot calls a short while later on the main queue, on the queue's
// clock (a test moves it by hand). Calls still pending when the owner goes
// never run. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace platform {
class main_queue_t;
}  // namespace platform

namespace ui {

class delayed_calls_t {
 public:
  explicit delayed_calls_t(platform::main_queue_t& queue);
  ~delayed_calls_t();
  delayed_calls_t(const delayed_calls_t&) = delete;
  delayed_calls_t& operator=(const delayed_calls_t&) = delete;

  void after(std::uint64_t delay_us, std::function<void()> work);
  std::size_t pending() const { return ids_.size(); }
  platform::main_queue_t& queue() { return queue_; }

 private:
  platform::main_queue_t& queue_;
  std::set<std::uint64_t> ids_;
};

}  // namespace ui

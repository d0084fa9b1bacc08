#pragma once
// The main-thread hop of the controlled side's overlays: a call made on
// another thread is posted to the main queue with copies of its values,
// and posted calls of an overlay that has gone are dropped.

#include <functional>
#include <memory>

#include "platform/main_queue.h"

namespace ui {

class overlay_thread_t {
 public:
  explicit overlay_thread_t(platform::main_queue_t* queue) : queue_(queue) {}
  // Posted calls still queued do nothing once this returns.
  void stop() { alive_.reset(); }
  // True on the main thread (or without a queue); else `work` is posted.
  bool here(std::function<void()> work) {
    if (queue_ == nullptr || queue_->is_queue_thread()) return true;
    std::weak_ptr<int> alive = alive_;
    queue_->post([alive, work = std::move(work)] {
      if (alive.lock()) work();
    });
    return false;
  }
  platform::main_queue_t* queue() const { return queue_; }

 private:
  platform::main_queue_t* queue_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ui

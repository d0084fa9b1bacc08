#pragma once
// Runs a main queue on Qt's event loop of the same thread: each post or new
// timer of the queue asks the loop, through the queue's wake hook, for one
// pass of run_pending, and a single-shot Qt timer stands for the queue's
// earliest timer. Work posted while a pass runs gets a pass of its own, so
// Qt's events are never starved by a queue that keeps refilling itself.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstddef>

#include "platform/main_queue.h"

namespace ui {

class main_queue_pump_t {
 public:
  // On the queue's thread, with a Qt application of that thread.
  explicit main_queue_pump_t(platform::main_queue_t& queue);
  // Clears the wake hook first: no wake-up reaches a gone pump.
  ~main_queue_pump_t();
  main_queue_pump_t(const main_queue_pump_t&) = delete;
  main_queue_pump_t& operator=(const main_queue_pump_t&) = delete;

  // Passes of run_pending so far (tests).
  std::size_t passes() const { return passes_; }

 private:
  void wake();
  void pass();
  void arm_timer();

  platform::main_queue_t& queue_;
  // The receiver of the queued passes; queued calls die with it.
  QObject context_;
  QTimer timer_;
  // True from a wake-up until its pass begins: one queued pass at a time.
  std::atomic<bool> pass_queued_{false};
  std::size_t passes_ = 0;
};

}  // namespace ui

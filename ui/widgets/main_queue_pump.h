#pragma once
// Runs a main queue on Qt's event loop of the same thread: each post or new
// timer of the queue signals a wake pipe through the queue's wake hook, the
// loop watches the pipe and makes one pass of run_pending when it is
// signalled, and a single-shot Qt timer stands for the queue's earliest
// timer. Work posted while a pass runs gets a pass of its own, so Qt's
// events are never starved by a queue that keeps refilling itself. Nothing
// but the pipe's byte crosses threads: the posted work travels in the
// queue under its own lock.

#include <QSocketNotifier>
#include <QTimer>
#include <cstddef>

#include "base/sync/wake_pipe.h"
#include "platform/main_queue.h"

namespace ui {

class main_queue_pump_t {
 public:
  // On the queue's thread, with a Qt application of that thread.
  explicit main_queue_pump_t(platform::main_queue_t& queue);
  // Clears the wake hook first: no wake-up reaches a gone pump; work still
  // queued stays in the queue.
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
  base::wake_pipe_t wake_;
  QSocketNotifier notifier_;
  QTimer timer_;
  std::size_t passes_ = 0;
};

}  // namespace ui

#include "ui/widgets/main_queue_pump.h"

#include <cstdint>

namespace ui {

main_queue_pump_t::main_queue_pump_t(platform::main_queue_t& queue)
    : queue_(queue), notifier_(wake_.primary_fd(), QSocketNotifier::Read) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { pass(); });
  QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] {
    // Before the pass: what is posted during it signals again.
    wake_.reset(0);
    pass();
  });
  queue_.set_wake_hook([this] { wake(); });
  // Work posted before the pump existed.
  wake();
}

main_queue_pump_t::~main_queue_pump_t() { queue_.set_wake_hook({}); }

void main_queue_pump_t::wake() { wake_.signal(); }

void main_queue_pump_t::pass() {
  ++passes_;
  queue_.run_pending();
  // Work the pass posted woke a new pass through the hook.
  arm_timer();
}

void main_queue_pump_t::arm_timer() {
  std::uint64_t due_in_us = 0;
  if (!queue_.next_timer_due_in(due_in_us)) {
    timer_.stop();
    return;
  }
  // Rounded up: a fire before the queue's timer is due would find nothing.
  const std::uint64_t ms = (due_in_us + 999) / 1000;
  timer_.start(static_cast<int>(ms > INT32_MAX ? INT32_MAX : ms));
}

}  // namespace ui

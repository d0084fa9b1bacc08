#pragma once
// The host of a runtime inside a fiber: leaves the waiting to the fiber
// scheduler. Descriptors join the scheduler's wait set, a fired event comes
// back as a signal_msg_t, and wait is a receive of the fiber's next message;
// other messages are handed back through take_message.

#include <atomic>
#include <map>
#include <memory>

#include "base/sync/waitable.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "rpc/events/dispatch_tables.h"

namespace quiver {

class fiber_event_dispatcher_t final : public object_t<i_runtime_host_t> {
 public:
  // For the calling fiber.
  fiber_event_dispatcher_t();
  ~fiber_event_dispatcher_t() override;

  i_unknown_t* query_interface(const guid_t& id) override;
  void add_event(i_waitable_t* event) override;
  void remove_event(i_waitable_t* event) override;
  void subscribe(i_waitable_t* event, i_event_handler_t* handler) override {
    subscribers_.subscribe(event, handler);
  }
  void unsubscribe(i_waitable_t* event, i_event_handler_t* handler) override {
    subscribers_.unsubscribe(event, handler);
  }
  std::uint64_t add_timer(std::uint32_t interval_ms, i_timer_handler_t* handler) override;
  void remove_timer(std::uint64_t id) override;
  void remove_all_timers() override;
  std::uint32_t wait(std::uint32_t timeout_ms) override;
  waitable_ref_t last_event() override { return last_event_; }
  void close() override;
  void run() override;
  void quit() override;
  fiber::msg_ref_t take_message() override;

 private:
  class adapter_t;
  void fire_due();

  fiber::scheduler_t* scheduler_;
  fiber::fiber_ref_t fiber_;
  std::map<std::int32_t, std::unique_ptr<adapter_t>> adapters_;
  subscriber_table_t subscribers_;
  timer_list_t timers_;
  waitable_ref_t last_event_;
  fiber::msg_ref_t pending_;
  std::atomic<bool> running_{true};
};

// For the calling fiber.
dispatcher_ref_t make_fiber_dispatcher();

}  // namespace quiver

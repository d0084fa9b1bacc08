#pragma once
// The host of a runtime on a plain thread: waits with poll() on the
// descriptors of its events and on a wake event of its own for quit.

#include <atomic>
#include <map>

#include "base/logging/logger.h"
#include "rpc/events/dispatch_tables.h"
#include "rpc/events/pipe_event.h"

namespace quiver {

class thread_event_dispatcher_t final : public object_t<i_event_dispatcher_t> {
 public:
  explicit thread_event_dispatcher_t(clock_fn_t clock = steady_clock_ms());
  ~thread_event_dispatcher_t() override;

  void add_event(i_waitable_t* event) override;
  void remove_event(i_waitable_t* event) override;
  void subscribe(i_waitable_t* event, i_event_handler_t* handler) override {
    subscribers_.subscribe(event, handler);
  }
  void unsubscribe(i_waitable_t* event, i_event_handler_t* handler) override {
    subscribers_.unsubscribe(event, handler);
  }
  std::uint64_t add_timer(std::uint32_t interval_ms, i_timer_handler_t* handler) override {
    return timers_.add(interval_ms, handler).id;
  }
  void remove_timer(std::uint64_t id) override { timers_.remove(id); }
  void remove_all_timers() override { timers_.remove_all(); }
  std::uint32_t wait(std::uint32_t timeout_ms) override;
  waitable_ref_t last_event() override { return last_event_; }
  void close() override;
  void run() override;
  void quit() override;

 private:
  base::logger_t logger_;
  event_ref_t wake_;
  std::map<std::int32_t, waitable_ref_t> events_;
  subscriber_table_t subscribers_;
  timer_list_t timers_;
  waitable_ref_t last_event_;
  std::atomic<bool> running_{true};
};

}  // namespace quiver

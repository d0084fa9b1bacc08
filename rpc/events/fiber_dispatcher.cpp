/*
 * Runs a runtime's event loop on a fiber by turning whatever can wake it into a message to that
 * fiber. A ready descriptor reaches the scheduler's callback, which resets the event and posts a
 * signal_msg_t; wait receives it, runs due timers and then the subscribers. Timers live twice, in
 * the timer list that decides what is due and as scheduler timers for the fiber, and both have to
 * be added and cancelled together. Messages the loop does not know are parked in pending_ until
 * take_message or the next wait.
 */
#include "rpc/events/fiber_dispatcher.h"

#include "fiber/core_msgs.h"
#include "fiber/retry_timer.h"
#include "rpc/core/except.h"
#include "rpc/events/fiber_event.h"

namespace quiver {

// Lets the scheduler's wait set watch one of our events.
class fiber_event_dispatcher_t::adapter_t final : public base::waitable_t {
 public:
  explicit adapter_t(i_waitable_t* event) : event_(event) {}
  std::int32_t wait() override { return 2; }
  std::int32_t wait_for(std::uint32_t) override { return 2; }
  bool is_open() override { return event_->is_open(); }
  std::int32_t primary_fd() override { return event_->fd(); }
  void reset(std::uint32_t) override { event_->reset(); }
  void set_worker_count(std::uint32_t) override {}
  std::int32_t fd(std::uint32_t) override { return event_->fd(); }
  i_waitable_t* event() const { return event_.get(); }

 private:
  waitable_ref_t event_;
};

fiber_event_dispatcher_t::fiber_event_dispatcher_t()
    : scheduler_(fiber::current_scheduler()),
      fiber_(fiber::current()),
      timers_(
          [scheduler = fiber::current_scheduler()] { return scheduler ? scheduler->now_ms() : 0; },
          1) {
  // Checked only after the members are built, so the clock function above has to cope with a null
  // scheduler.
  if (!scheduler_ || !fiber_) throw except_t(rc::e_fail);
}

fiber_event_dispatcher_t::~fiber_event_dispatcher_t() { close(); }

i_unknown_t* fiber_event_dispatcher_t::query_interface(const guid_t& id) {
  if (id == i_event_dispatcher_t::interface_id) {
    add_ref();
    return static_cast<i_event_dispatcher_t*>(this);
  }
  return answer(id);
}

void fiber_event_dispatcher_t::add_event(i_waitable_t* event) {
  if (!event) return;
  const std::int32_t fd = event->fd();
  // Events without a descriptor post their own signal_msg_t.
  if (fd <= 0 || adapters_.count(fd)) return;
  auto adapter = std::make_unique<adapter_t>(event);
  adapter_t* raw = adapter.get();
  adapters_.emplace(fd, std::move(adapter));
  scheduler_->add_event_callback(raw, [this, raw](base::waitable_t*) {
    // Only while the adapter is still registered.
    for (const auto& [fd, a] : adapters_) {
      if (a.get() != raw) continue;
      // Reset before the post, so a signal given from here on makes the descriptor ready again and
      // gets a message of its own.
      raw->reset(0);
      fiber::post(fiber_.get(), fiber::msg_ref_t(new signal_msg_t(raw->event())));
      return;
    }
  });
}

void fiber_event_dispatcher_t::remove_event(i_waitable_t* event) {
  if (!event || event->fd() <= 0) return;
  auto it = adapters_.find(event->fd());
  if (it == adapters_.end()) return;
  // The scheduler was given the adapter's raw pointer, so the callback goes before the adapter is
  // destroyed.
  scheduler_->remove_event_callback(it->second.get());
  adapters_.erase(it);
}

std::uint64_t fiber_event_dispatcher_t::add_timer(std::uint32_t interval_ms,
                                                  i_timer_handler_t* handler) {
  timer_list_t::entry_t& entry = timers_.add(interval_ms, handler);
  // The list hands out the id callers see; the scheduler's own number is kept in the entry so that
  // remove_timer can cancel it.
  entry.scheduler_timer = scheduler_->add_timer(fiber_, interval_ms);
  return entry.id;
}

void fiber_event_dispatcher_t::remove_timer(std::uint64_t id) {
  std::uint32_t scheduler_timer = 0;
  if (timers_.remove(id, &scheduler_timer) && scheduler_timer)
    scheduler_->cancel_timer(scheduler_timer);
}

void fiber_event_dispatcher_t::remove_all_timers() {
  for (std::uint32_t id : timers_.remove_all()) {
    if (id) scheduler_->cancel_timer(id);
  }
}

void fiber_event_dispatcher_t::fire_due() {
  timers_.fire_due([this](timer_list_t::entry_t& entry) {
    // A timer that runs again needs a new scheduler timer, with the interval its handler just
    // returned; the entry then remembers the new number for cancelling.
    entry.scheduler_timer = scheduler_->add_timer(fiber_, entry.interval);
  });
}

// Receives exactly one message and returns its kind. The limit is the shorter of the caller's and
// the next timer's, so wait_timeout may also come before timeout_ms has passed, because a timer
// was due. A parked message nobody took is dropped at the start of the next wait.
std::uint32_t fiber_event_dispatcher_t::wait(std::uint32_t timeout_ms) {
  last_event_.reset();
  pending_.reset();
  const std::uint32_t effective = timers_.effective_timeout(timeout_ms);
  // The default policy caps a delay at 625000 ms. Only a started timer
  // joins the fiber's filters: most waits have no limit.
  fiber::retry_timer_t timer(false);
  if (effective != 0) {
    timer.attach();
    timer.start(effective);
  }
  const fiber::msg_ref_t message = fiber::receive(false);
  if (auto* signal = fiber::msg_cast<signal_msg_t>(message)) {
    fire_due();
    // Set before the subscribers run, so a handler that asks for last_event sees the event it is
    // called for.
    last_event_ = signal->event;
    subscribers_.dispatch(signal->event.get());
    return wait_event;
  }
  if (fiber::msg_match<fiber::retry_timer_t::expired_t>(&timer, message)) {
    fire_due();
    return wait_timeout;
  }
  // Both the dispatcher's own quit and the fiber's end the loop, and neither runs due timers
  // first.
  if (fiber::msg_cast<quit_msg_t>(message) || fiber::msg_cast<fiber::quit_msg_t>(message)) {
    running_ = false;
    return wait_quit;
  }
  fire_due();
  pending_ = message;
  return wait_message;
}

fiber::msg_ref_t fiber_event_dispatcher_t::take_message() { return std::move(pending_); }

void fiber_event_dispatcher_t::close() {
  for (auto& [fd, adapter] : adapters_) scheduler_->remove_event_callback(adapter.get());
  adapters_.clear();
  last_event_.reset();
  subscribers_.clear();
  remove_all_timers();
}

void fiber_event_dispatcher_t::run() {
  while (running_) {
    if (wait(0) == wait_quit) break;
  }
  // Armed again, so the same host can be run once more after a quit.
  running_ = true;
}

void fiber_event_dispatcher_t::quit() {
  // The message wakes a fiber parked in wait; the flag stops run at its next check even when the
  // fiber is busy in a handler.
  fiber::post(fiber_.get(), fiber::msg_ref_t(new quit_msg_t()));
  running_ = false;
}

dispatcher_ref_t make_fiber_dispatcher() {
  return dispatcher_ref_t(new fiber_event_dispatcher_t());
}

}  // namespace quiver

#include "ui/main/addressbook/delayed_calls.h"

#include "platform/main_queue.h"

namespace ui {

delayed_calls_t::delayed_calls_t(platform::main_queue_t& queue) : queue_(queue) {}

delayed_calls_t::~delayed_calls_t() {
  for (const std::uint64_t id : ids_) queue_.cancel_timer(id);
}

void delayed_calls_t::after(std::uint64_t delay_us, std::function<void()> work) {
  // The timer learns its own id once add_timer returns; it cannot fire
  // before, as it fires on this thread.
  auto id = std::make_shared<std::uint64_t>(0);
  *id = queue_.add_timer(delay_us, [this, id, work = std::move(work)] {
    if (ids_.erase(*id) == 0) return;
    queue_.cancel_timer(*id);
    // `work` lives in the timer just cancelled: a copy runs.
    const std::function<void()> call = work;
    call();
  });
  ids_.insert(*id);
}

}  // namespace ui

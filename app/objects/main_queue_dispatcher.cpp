#include "app/objects/main_queue_dispatcher.h"

#include <exception>

#include "platform/main_queue.h"

namespace app {

main_queue_executor_t::main_queue_executor_t(main_queue_dispatcher_t* owner,
                                             platform::main_queue_t& queue)
    : owner_(owner), queue_(queue), state_(std::make_shared<state_t>()) {}

main_queue_executor_t::~main_queue_executor_t() {
  std::deque<entry_t> dropped;
  std::lock_guard<std::recursive_mutex> run(state_->run_mutex);
  std::lock_guard<std::recursive_mutex> list(state_->list_mutex);
  state_->dead = true;
  dropped.swap(state_->tasks);
  for (const std::shared_ptr<sync_slot_t>& slot : state_->waiting) {
    slot->has_task = false;
    slot->task = nullptr;
  }
  state_->waiting.clear();
}

void main_queue_executor_t::post(const main_task_t& task, const void* tag) {
  {
    std::lock_guard<std::recursive_mutex> list(state_->list_mutex);
    if (state_->dead) return;
    state_->tasks.push_back(entry_t{task, tag});
  }
  // One runner per post; a runner whose task was withdrawn runs a younger
  // one or nothing, so the order of posting holds.
  std::shared_ptr<state_t> state = state_;
  queue_.post([state] { run_one(state); });
}

void main_queue_executor_t::post_and_wait(const main_task_t& task) {
  if (owner_->is_main_thread()) {
    invoke(*state_, task);
    return;
  }
  auto slot = std::make_shared<sync_slot_t>();
  slot->task = task;
  {
    std::lock_guard<std::recursive_mutex> list(state_->list_mutex);
    if (state_->dead) return;
    state_->waiting.push_back(slot);
  }
  std::shared_ptr<state_t> state = state_;
  queue_.post_and_wait([state, slot] { run_waiting(state, slot); });
}

void main_queue_executor_t::cancel(const void* tag) {
  if (tag == nullptr) return;
  std::deque<entry_t> dropped;
  std::lock_guard<std::recursive_mutex> run(state_->run_mutex);
  std::lock_guard<std::recursive_mutex> list(state_->list_mutex);
  for (const std::shared_ptr<sync_slot_t>& slot : state_->waiting) {
    if (slot->has_task && slot->task.is_bound_to(tag)) {
      slot->has_task = false;
      slot->task = nullptr;
    }
  }
  std::deque<entry_t> kept;
  for (entry_t& entry : state_->tasks) {
    const bool withdrawn = entry.tag == tag || entry.task.is_bound_to(tag);
    (withdrawn ? dropped : kept).push_back(std::move(entry));
  }
  state_->tasks.swap(kept);
}

std::size_t main_queue_executor_t::queued_count() const {
  std::lock_guard<std::recursive_mutex> list(state_->list_mutex);
  return state_->tasks.size();
}

void main_queue_executor_t::run_one(const std::shared_ptr<state_t>& state) {
  std::lock_guard<std::recursive_mutex> run(state->run_mutex);
  entry_t entry;
  {
    std::lock_guard<std::recursive_mutex> list(state->list_mutex);
    if (state->dead || state->tasks.empty()) return;
    entry = std::move(state->tasks.front());
    state->tasks.pop_front();
  }
  invoke(*state, entry.task);
}

void main_queue_executor_t::run_waiting(const std::shared_ptr<state_t>& state,
                                        const std::shared_ptr<sync_slot_t>& slot) {
  // The task leaves its slot before it runs, with list_mutex released, so a
  // task that cancels takes the locks in the usual order.
  std::lock_guard<std::recursive_mutex> run(state->run_mutex);
  main_task_t task;
  {
    std::lock_guard<std::recursive_mutex> list(state->list_mutex);
    for (auto it = state->waiting.begin(); it != state->waiting.end(); ++it) {
      if (*it == slot) {
        state->waiting.erase(it);
        break;
      }
    }
    if (state->dead || !slot->has_task) return;
    task = std::move(slot->task);
    slot->has_task = false;
  }
  invoke(*state, task);
}

void main_queue_executor_t::invoke(state_t& state, const main_task_t& task) {
  try {
    task();
  } catch (const std::exception& e) {
    state.logger.error("A main-thread task failed and was dropped: %s", e.what());
  } catch (...) {
    state.logger.error("A main-thread task failed and was dropped");
  }
}

main_queue_dispatcher_t::main_queue_dispatcher_t()
    : main_queue_dispatcher_t(platform::main_queue()) {}

main_queue_dispatcher_t::main_queue_dispatcher_t(platform::main_queue_t& queue)
    : queue_(queue), executor_(this, queue) {}

main_queue_dispatcher_t::~main_queue_dispatcher_t() = default;

bool main_queue_dispatcher_t::is_main_thread() const { return queue_.is_queue_thread(); }

void main_queue_dispatcher_t::run_until_quit() { queue_.run(); }

void main_queue_dispatcher_t::quit() { queue_.quit(); }

}  // namespace app

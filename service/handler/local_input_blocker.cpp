#include "service/handler/local_input_blocker.h"

#include <chrono>
#include <thread>

#include "base/time/time_values.h"

namespace app {

local_input_blocker_t::local_input_blocker_t(source_factory_t factory, notice_t notice,
                                             std::uint32_t limit_ms)
    : log_("input_blocker"),
      factory_(std::move(factory)),
      notice_(std::move(notice)),
      limit_ms_(limit_ms),
      tap_thread_([this] { run_tap(); }) {}

local_input_blocker_t::~local_input_blocker_t() {
  unblock();
  tap_thread_.join();
}

bool local_input_blocker_t::tapping() const {
  std::lock_guard<std::mutex> guard(lock_);
  return source_ != nullptr;
}

bool local_input_blocker_t::block() {
  blocked_since_ms_.store(base::uptime_ms());
  // A run told to stop may still be ending: it is waited for, then renewed.
  if (stop_.load() && tap_thread_.is_running()) tap_thread_.join();
  stop_.store(false);
  if (!tap_thread_.is_running()) {
    log_.info("Local input blocked; the block ends by itself after %u s", limit_ms_ / 1000);
    tap_thread_.start("event_tap");
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  std::int32_t passing = 0;
  state_.compare_exchange_strong(passing, 1);
  return true;
}

bool local_input_blocker_t::block_until_key() {
  block();
  state_.store(2);
  log_.info("Local input blocked until Escape or Return");
  return true;
}

void local_input_blocker_t::unblock() {
  state_.store(0);
  stop_.store(true);
}

bool local_input_blocker_t::filter_event(const platform::input_block_event_t& event) {
  using event_t = platform::input_block_event_t;
  if (event.kind == event_t::none) return true;
  const std::int32_t state = state_.load();
  if (state == 1) return false;
  if (state != 2) return true;
  if (event.kind == event_t::key_down &&
      (event.key == event_t::key_escape || event.key == event_t::key_return)) {
    log_.info("Escape or Return at the console: asking the backend to end privacy mode");
    if (notice_) notice_();
  }
  return false;
}

void local_input_blocker_t::run_tap() {
  std::unique_ptr<platform::i_input_block_source_t> source = factory_ ? factory_() : nullptr;
  if (!source || !source->start()) {
    log_.error("Local input cannot be blocked here (no input source)");
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    source_ = std::move(source);
  }
  log_.info("Input tap running");
  while (!stop_.load()) {
    platform::input_block_event_t event;
    platform::i_input_block_source_t* tap = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      tap = source_.get();
    }
    if (tap->next(event, 100)) filter_event(event);
    if (state_.load() != 0 && base::uptime_ms() - blocked_since_ms_.load() >= limit_ms_) {
      log_.warning("Local input block reached its %u s limit; input is given back",
                   limit_ms_ / 1000);
      unblock();
    }
  }
  std::unique_ptr<platform::i_input_block_source_t> done;
  {
    std::lock_guard<std::mutex> guard(lock_);
    done = std::move(source_);
  }
  done->stop();
  log_.info("Input tap ended");
}

}  // namespace app

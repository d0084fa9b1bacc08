#include "platform/pulse/pulse_connection.h"

#include <chrono>

namespace platform::pulse {

namespace {

void signal_loop(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// pa_threaded_mainloop_wait has no time-out; waking every few milliseconds
// through a timer event bounds the waits.
struct waker_t {
  pa_threaded_mainloop* loop;
  pa_time_event* event = nullptr;
};

void wake_again(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data) {
  auto* waker = static_cast<waker_t*>(data);
  pa_threaded_mainloop_signal(waker->loop, 0);
  struct timeval next;
  api->time_restart(event, pa_timeval_add(pa_gettimeofday(&next), 10 * 1000));
}

template <typename done_t>
bool wait_until(pa_threaded_mainloop* loop, int timeout_ms, done_t done) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
  waker_t waker{loop};
  struct timeval first;
  waker.event =
      api->time_new(api, pa_timeval_add(pa_gettimeofday(&first), 10 * 1000), wake_again, &waker);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ok = false;
      break;
    }
    pa_threaded_mainloop_wait(loop);
  }
  api->time_free(waker.event);
  return ok;
}

}  // namespace

connection_t::connection_t() : loop_(pa_threaded_mainloop_new()) {}

connection_t::~connection_t() {
  if (context_ != nullptr) {
    {
      lock_t guard(*this);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    context_ = nullptr;
  }
  if (running_) pa_threaded_mainloop_stop(loop_);
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

bool connection_t::connect(const char* client_name, std::string& problem) {
  if (loop_ == nullptr) {
    problem = "no PulseAudio main loop";
    return false;
  }
  if (pa_threaded_mainloop_start(loop_) < 0) {
    problem = "the PulseAudio main loop did not start";
    return false;
  }
  running_ = true;
  lock_t guard(*this);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name);
  if (context_ == nullptr) {
    problem = "no PulseAudio context";
    return false;
  }
  pa_context_set_state_callback(context_, signal_loop, loop_);
  // Never start a daemon of our own: the user's server or none.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    problem = std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_));
    return false;
  }
  pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
  const bool in_time = wait_until(loop_, 5000, [&] {
    state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!in_time || state != PA_CONTEXT_READY) {
    problem = std::string("PulseAudio: ") +
              (in_time ? pa_strerror(pa_context_errno(context_)) : "no answer");
    return false;
  }
  return true;
}

bool connection_t::wait(pa_operation* operation, int timeout_ms) {
  if (operation == nullptr) return false;
  const bool ok = wait_until(
      loop_, timeout_ms, [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  if (!ok) pa_operation_cancel(operation);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return ok && done;
}

}  // namespace platform::pulse

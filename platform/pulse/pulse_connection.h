#pragma once
// Internal to the PulseAudio backends: a threaded main loop with one
// connected context, every wait bounded.

#include <pulse/pulseaudio.h>

#include <string>

namespace platform::pulse {

class connection_t {
 public:
  connection_t();
  ~connection_t();
  connection_t(const connection_t&) = delete;
  connection_t& operator=(const connection_t&) = delete;

  // Connects to PULSE_SERVER or the user's server; false with `problem`.
  bool connect(const char* client_name, std::string& problem);

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // With the loop locked: waits until the operation is done (the callback
  // signals the loop) or the time-out; unrefs it. False on time-out.
  bool wait(pa_operation* operation, int timeout_ms = 5000);

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
};

// Holds the loop's lock for the scope.
class lock_t {
 public:
  explicit lock_t(const connection_t& c) : loop_(c.loop()) { pa_threaded_mainloop_lock(loop_); }
  ~lock_t() { pa_threaded_mainloop_unlock(loop_); }
  lock_t(const lock_t&) = delete;
  lock_t& operator=(const lock_t&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace platform::pulse

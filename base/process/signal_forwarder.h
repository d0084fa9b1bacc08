#pragma once
// Process signals delivered to one object. The installed handler only
// records the signal; a forwarding thread then calls the target's on_signal
// with the signal number, outside signal context. The service core sets
// itself as the target for SIGTERM and ends cleanly; the start-up code of
// the user interface sets a target of its own (the last call wins).

namespace base {

class i_signal_target_t {
 public:
  virtual ~i_signal_target_t() = default;
  virtual void on_signal(int signal) = 0;
};

// Null clears the target. The target must outlive its installation; the
// call returns once a call of the old target in progress on another thread
// has ended.
void set_signal_target(i_signal_target_t* target);
// Routes `signal` to the target from now on.
void install_signal_handler(int signal);
// Calls the target with the signal; nothing without a target.
void on_signal(int signal);

}  // namespace base

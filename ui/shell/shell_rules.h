#pragma once
// The application shell's decisions at the end of a process: whether a
// quit asks first, whether a quit counts as a logout, and whether the
// program starts again afterwards.

#include <chrono>

#include "ui/accept/logout_rule.h"

namespace ui {

struct quit_request_t {
  bool remote = false;   // the quit came from the XTest device: a remote user pressed it
  bool logout = false;   // within the logout window of a notice, or the session ends (SIGTERM)
  bool restart = false;  // the machine restarts
  bool support_queue_mode = false;
};

// A remote user's quit asks, except in a logout or restart and in the
// support-queue mode; a local one never does.
bool quit_asks_first(const quit_request_t& quit);

// Only a quit that asked for it relaunches, never one of a logout or restart.
bool relaunches(bool asked, const quit_request_t& quit);

// The frontend's stop is waited for this long at most.
inline constexpr std::chrono::seconds stop_wait_limit{3};

}  // namespace ui

#pragma once
// The waits of a backend start: ask the console user's frontend first (the
// first try after 1.1 s, then every 200 ms), start the backend directly
// only when nobody is at the console, wait (bounded) until a backend the
// frontend started has registered itself, then take what the launcher finds.
// Runs on the calling fiber; other messages are set aside and come back
// afterwards in their order.

#include <functional>

#include "base/logging/logger.h"
#include "base/process/process.h"

namespace app {

struct backend_start_steps_t {
  std::function<bool()> console_user_exists;
  std::function<base::upid_t()> request_from_frontend;
  std::function<base::upid_t()> launch_directly;
  // The registered backend, without starting one; none: whatever the
  // frontend answered is taken at once.
  std::function<base::upid_t()> find_registered;
  std::function<base::upid_t()> find_or_launch;
};

base::upid_t start_backend_with(const backend_start_steps_t& steps, base::logger_t& logger);

}  // namespace app

#pragma once
// The waits of a backend start: ask the console user's frontend first (the
// first try after 1.1 s, then every 200 ms), start the backend directly
// only when nobody is at the console, then take what the launcher finds.
// A backend the frontend started is listed once it registered itself
// (through the service, as the kernel names it, when its user is not
// root): until then, while it lives, the start waits for the listing.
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
  std::function<base::upid_t()> find_or_launch;
  // The listed backend, never started; unset: no wait for the listing.
  std::function<base::upid_t()> find_listed;
};

// How long a backend the frontend started may take to be listed.
inline constexpr std::uint32_t backend_listing_wait_ms = 20000;
inline constexpr std::uint32_t backend_listing_step_ms = 50;

base::upid_t start_backend_with(const backend_start_steps_t& steps, base::logger_t& logger);

}  // namespace app

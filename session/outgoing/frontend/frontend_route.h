#pragma once
// The frontend's process: "--frontend", "--accept" and "--session-queue"
// run here until the
// frontend stops (the user, a signal, the service's link, or the end of the
// session opened from the command line).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/frontend/frontend.h"
#include "app/startup/entry_point.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "session/outgoing/frontend/window_side.h"

namespace app {

// What the process needs of the libraries above this one.
struct frontend_route_hooks_t {
  std::function<std::uint32_t()> spawn_backend;
  // Translates the built-in legacy permission keys into the profiles.
  permission_profiles_factory_t permission_profiles;
  std::function<base::upid_t(const base::string_t& script, bool in_terminal)> run_script;
  // The password line on standard input; none when it could not be read.
  std::function<std::optional<base::string_t>()> read_password;
  // The session windows and their loop; null (or no hook): no display to
  // show them on, and the frontend runs without a window.
  std::function<std::unique_ptr<i_window_host_t>()> make_window_host;
  // The support-queue component of the frontend; none: its stand-in.
  std::function<std::unique_ptr<i_support_queue_t>(frontend_t& frontend)> make_support_queue;
  // How long a process with windows waits for the frontend's stop once it
  // was asked for; past it the process ends without it. None, or no
  // windows: until the stop has run.
  std::optional<std::chrono::milliseconds> stop_wait_limit;
};

int run_frontend_route(const entry_context_t& context, const frontend_route_hooks_t& hooks);

// Whether a quit leaves the service running: the relaunched program needs
// it, and a logout must not stop the system-wide service of every user.
bool quit_keeps_service(bool relaunch, bool logout, bool global_service);

}  // namespace app

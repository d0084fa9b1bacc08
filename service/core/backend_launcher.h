#pragma once
// Finds the console user's registered backend (role 2) or starts one with
// "--backend" and registers it on its behalf. A per-user service starts it
// as itself; the system-wide service never starts one as root: the console
// user's frontend does (request kind 0). Likewise a frontend that takes a
// session the service hands over: the user's running one, or, in a per-user
// service, one started with "--accept".

#include <cstdint>
#include <functional>

#include "base/logging/logger.h"
#include "base/process/process.h"

namespace app {

class ipc_namespace_t;
class service_core_t;

class backend_launcher_t {
 public:
  // Starts a backend (or frontend) process; its pid, or 0.
  using spawner_t = std::function<std::uint32_t()>;

  // A frontend just started needs a moment to link to the service.
  static constexpr std::uint32_t frontend_link_tries = 100;
  static constexpr std::uint32_t frontend_link_retry_ms = 100;
  static constexpr std::uint32_t frontend_answer_ms = 56000;

  backend_launcher_t(ipc_namespace_t& ns, service_core_t* core, spawner_t spawner = nullptr,
                     spawner_t frontend_spawner = nullptr);

  base::upid_t find_or_launch_backend(std::uint32_t user);
  // The backend the namespace lists for `user` (the console user's in the
  // system-wide one), never started here; empty when none is listed.
  base::upid_t find_backend(std::uint32_t user);
  base::upid_t launch_backend(ipc_namespace_t& ns);
  // The console user's frontend as it reports itself; empty after 56 s.
  base::upid_t request_frontend_process(int kind_flag);
  // A frontend of `user` with its accept endpoint open (kind flag 1), to be
  // connected as a session's process link; empty when none answers. In the
  // system-wide namespace only the console user's frontend is asked.
  base::upid_t start_via_frontend(std::uint32_t user, int kind_flag);
  bool session_user_id(std::uint32_t& user);

 private:
  base::upid_t launch(ipc_namespace_t& ns, bool log_failure);
  // Sends the frontend request to `user`'s frontend and waits for its answer;
  // false when no frontend of the user is linked to hear it.
  bool ask_frontend(std::uint32_t user, int kind_flag, base::upid_t& answer);

  base::logger_t logger_;
  ipc_namespace_t& ns_;
  service_core_t* core_;
  spawner_t spawner_;
  spawner_t frontend_spawner_;
};

// Starts "<program> <mode>" with posix_spawn, no descriptor above 2
// inherited; 0 when that failed. Tests name another program.
std::uint32_t spawn_role_process(const char* program, const char* mode);
inline std::uint32_t spawn_backend_process(const char* program = "/proc/self/exe") {
  return spawn_role_process(program, "--backend");
}
inline std::uint32_t spawn_accept_frontend_process(const char* program = "/proc/self/exe") {
  return spawn_role_process(program, "--accept");
}

}  // namespace app

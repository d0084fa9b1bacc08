#pragma once
// Finds the console user's registered backend (role 2) or starts one with
// "--backend" and registers it on its behalf. A per-user service starts it
// as itself; the system-wide service never starts one as root: the console
// user's frontend does (request kind 0).

#include <cstdint>
#include <functional>

#include "base/logging/logger.h"
#include "base/process/process.h"

namespace app {

class ipc_namespace_t;
class service_core_t;

class backend_launcher_t {
 public:
  // Starts a backend process; its pid, or 0.
  using spawner_t = std::function<std::uint32_t()>;

  backend_launcher_t(ipc_namespace_t& ns, service_core_t* core, spawner_t spawner = nullptr);

  base::upid_t find_or_launch_backend(std::uint32_t user);
  base::upid_t launch_backend(ipc_namespace_t& ns);
  // The console user's frontend as it reports itself; empty after 56 s.
  base::upid_t request_frontend_process(int kind_flag);
  bool session_user_id(std::uint32_t& user);

 private:
  base::upid_t launch(ipc_namespace_t& ns, bool log_failure);

  base::logger_t logger_;
  ipc_namespace_t& ns_;
  service_core_t* core_;
  spawner_t spawner_;
};

// Starts "<program> --backend" with posix_spawn, no descriptor above 2
// inherited; 0 when that failed. Tests name another program.
std::uint32_t spawn_backend_process(const char* program = "/proc/self/exe");

}  // namespace app

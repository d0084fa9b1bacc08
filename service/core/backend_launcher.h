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
#include "fiber/wait.h"
#include "service/core/frontend_link.h"
#include "service/core/service_messages.h"

namespace app {

class ipc_namespace_t;

class backend_launcher_t {
 public:
  // Starts a backend (or frontend) process; its pid, or 0.
  using spawner_t = std::function<std::uint32_t()>;

  // A frontend just started needs a moment to link to the service.
  static constexpr std::uint32_t frontend_link_tries = 100;
  static constexpr std::uint32_t frontend_link_retry_ms = 100;
  static constexpr std::uint32_t frontend_answer_ms = 56000;
  // Whether a session shows is asked briefly; a backend is asked for again
  // after each silent wait, a bounded number of times.
  static constexpr std::uint32_t frontend_query_ms = 5000;
  static constexpr std::uint32_t frontend_backend_rounds = 1000;

  // Without `frontends` (null) no frontend is ever asked.
  backend_launcher_t(ipc_namespace_t& ns, i_frontend_link_t* frontends, spawner_t spawner = nullptr,
                     spawner_t frontend_spawner = nullptr);

  base::upid_t find_or_launch_backend(std::uint32_t user);
  // The live backend registered for `user` (the console user's for the
  // system-wide service); never starts one.
  base::upid_t find_backend(std::uint32_t user);
  base::upid_t launch_backend(ipc_namespace_t& ns);
  // The console user's frontend as it reports itself; empty after 56 s.
  base::upid_t request_frontend_process(int kind_flag);
  // A frontend of `user` with its accept endpoint open (kind flag 1), to be
  // connected as a session's process link; empty when none answers. In the
  // system-wide namespace only the console user's frontend is asked.
  base::upid_t start_via_frontend(std::uint32_t user, int kind_flag);
  // The console user when the console user's frontend reports its
  // session active (or keeps silent for frontend_query_ms), else 0.
  bool session_user_id(std::uint32_t& user);
  // The backend the console user's frontend started and names; asked
  // again while it keeps silent, empty once no frontend is linked.
  base::upid_t request_backend_from_frontend();

 private:
  // What a frontend made of an ask.
  struct frontend_answer_t {
    bool sent = false;  // a link of the user's frontend took the request
    fiber::wait_end_t end = fiber::wait_end_t::quit;
    base::upid_t first;
    base::upid_t second;
    bool flag = false;
  };

  base::upid_t launch(ipc_namespace_t& ns, bool log_failure);
  // Sends the frontend request to `user`'s frontend and waits for its answer;
  // false when no frontend of the user is linked to hear it.
  bool ask_frontend(std::uint32_t user, int kind_flag, base::upid_t& answer);
  // Whether the console user's frontend shows a session; a silent one does.
  bool query_frontend();
  // Sends `packet` to `user`'s live frontend and waits up to `wait_ms`.
  frontend_answer_t ask(std::uint32_t user, const service_packet_ref_t& packet,
                        std::uint32_t wait_ms);

  base::logger_t logger_;
  ipc_namespace_t& ns_;
  i_frontend_link_t* frontends_;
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

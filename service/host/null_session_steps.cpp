#include "service/host/null_session_steps.h"

#include "service/host/session_host.h"

namespace app {

std::uint32_t null_session_steps_t::authenticate(session_host_t& host, std::uint32_t, bool, bool,
                                                 bool*) {
  host.log().warning("The authentication dialogue is not built; the request is refused");
  host.set_end_reason(result_t::from_desk_rt_code(desk_rt_internal_error));
  return auth_internal_error;
}

bool null_session_steps_t::new_session_process(session_host_t& host, bool) {
  host.log().warning("Session processes are not started in this build");
  return false;
}

void null_session_steps_t::run_session(session_host_t& host) {
  host.log().warning("The session loop is not built; the session ends");
  host.end_session(result_t::from_desk_rt_code(desk_rt_internal_error));
}

bool null_session_steps_t::restart_session_process(session_host_t&, bool, session_loop_env_t*) {
  return false;
}

void null_session_steps_t::consume_volatile_token(session_host_t&, const base::auto_blob_t&) {}

}  // namespace app

#include "service/host/auth_steps.h"

#include "protocol/records/session_type.h"
#include "service/host/host_services.h"
#include "service/host/host_switch_env.h"
#include "service/host/session_host.h"
#include "service/host/session_loop.h"
#include "service/host/session_process.h"
#include "service/host/session_recorder.h"
#include "service/host/session_tunnels.h"
#include "service/host/session_vpn.h"

namespace app {

auth_session_steps_t::auth_session_steps_t() { context_.verifier = &verifier_; }

std::uint32_t auth_session_steps_t::authenticate(session_host_t& host,
                                                 std::uint32_t offered_methods, bool single_attempt,
                                                 bool two_factor_unusable, bool* elevation) {
  // Two-factor codes follow the relay's clock, not this machine's.
  auth_context_t context = context_;
  if (!context.server_time_ms) {
    context.server_time_ms = [&host] { return host.services().server_time_ms(); };
  }
  return app::authenticate(host, context, offered_methods, single_attempt, two_factor_unusable,
                           elevation);
}

bool auth_session_steps_t::new_session_process(session_host_t& host, bool elevated) {
  i_session_process_env_t* env = host.process_env();
  if (env == nullptr) return null_session_steps_t::new_session_process(host, elevated);
  return app::new_session_process(host, *env, elevated);
}

void auth_session_steps_t::run_session(session_host_t& host) {
  if (host.process_env() == nullptr) return null_session_steps_t::run_session(host);
  const std::optional<session_ready_t> ready = wait_session_ready(host);
  if (!ready) {
    host.log().info("The session process never reported ready");
    return;
  }
  host.stop_timers();
  host.log().info("The session process is ready; the session runs");
  session_loop_env_t env;
  env.provider = host.services().provider();
  env.peer_identity = host.peer_identity();
  env.incoming = true;
  env.uid = static_cast<std::uint32_t>(host.session_uid());
  // Only a desktop session is recorded.
  const bool record = ready->start_recording && (host.session_type() & session_type_desktop) != 0;
  const std::unique_ptr<session_recorder_t> recorder =
      record ? host.start_session_recording(ready->folder, true) : nullptr;
  env.recorder = recorder.get();
  env.machine = host.services().machine();
  host_switch_env_t switch_env(host, env);
  env.switch_env = &switch_env;
  session_tunnels_t tunnels(host, true);
  env.tunnels = &tunnels;
  const std::unique_ptr<session_vpn_t> vpn = make_session_vpn(host, true);
  env.vpn = vpn.get();
  // The controlled side reports the link to its session process.
  session_loop_context_t context;
  context.send_statistics = true;
  context.report_connection = true;
  context.apply_block_limit = true;
  run_session_loop(
      host, env,
      [&host](const void* bytes, std::uint32_t length, std::uint32_t queue, std::uint8_t tag) {
        if (host.peer() != nullptr) host.peer()->push_raw(bytes, length, queue, tag);
      },
      context);
  host.log().info("The session is over: %s", result_to_string(host.end_reason()).c_str());
}

bool auth_session_steps_t::restart_session_process(session_host_t& host, bool wait_for_console_user,
                                                   session_loop_env_t* env) {
  i_session_process_env_t* process = host.process_env();
  // Only a session process is replaced: a frontend (this machine controls)
  // never is.
  if (process == nullptr || env == nullptr || !env->incoming) {
    return null_session_steps_t::restart_session_process(host, wait_for_console_user, env);
  }
  return app::restart_session_process(host, *process, env, wait_for_console_user, false);
}

void auth_session_steps_t::consume_volatile_token(session_host_t& host,
                                                  const base::auto_blob_t& blob) {
  app::consume_volatile_token(host.services().provider(), blob);
}

}  // namespace app

#pragma once
// The session steps where the dialogue, the session process start and the
// session loop do not exist: no dialogue ever accepts, no session process
// is started, nothing runs.

#include "service/host/session_steps.h"

namespace app {

class null_session_steps_t : public i_session_steps_t {
 public:
  std::uint32_t authenticate(session_host_t& host, std::uint32_t offered_methods,
                             bool single_attempt, bool two_factor_unusable,
                             bool* elevation) override;
  bool new_session_process(session_host_t& host, bool elevated) override;
  void run_session(session_host_t& host) override;
  bool restart_session_process(session_host_t& host, bool wait_for_console_user,
                               session_loop_env_t* env) override;
  void consume_volatile_token(session_host_t& host, const base::auto_blob_t& blob) override;
};

}  // namespace app

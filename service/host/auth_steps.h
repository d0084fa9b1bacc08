#pragma once
// The session steps of a real incoming run: the authentication dialogue,
// and the session process through the run's own surroundings
// (`session_host_t::process_env`); a host without them cannot start one.

#include "service/host/auth_dialogue.h"
#include "service/host/null_session_steps.h"
#include "service/security/two_factor.h"

namespace app {

class auth_session_steps_t : public null_session_steps_t {
 public:
  auth_session_steps_t();

  std::uint32_t authenticate(session_host_t& host, std::uint32_t offered_methods,
                             bool single_attempt, bool two_factor_unusable,
                             bool* elevation) override;
  bool new_session_process(session_host_t& host, bool elevated) override;
  void run_session(session_host_t& host) override;
  bool restart_session_process(session_host_t& host, bool wait_for_console_user,
                               session_loop_env_t* env) override;
  void consume_volatile_token(session_host_t& host, const base::auto_blob_t& blob) override;

  // Test seam: the clocks of the dialogue.
  auth_context_t& context() { return context_; }

 private:
  // One for the service: a two-factor code accepted once is refused after.
  two_factor_verifier_t verifier_;
  auth_context_t context_;
};

}  // namespace app

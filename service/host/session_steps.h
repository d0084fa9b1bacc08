#pragma once
// The steps of a session host that the authentication dialogue, the session
// process start and the session loop fill in (auth_steps.h); where they do
// not exist, null_session_steps.h refuses safely.

#include <cstdint>

#include "base/memory/blob.h"
#include "protocol/records/user_identity.h"

namespace app {

class session_host_t;
struct session_loop_env_t;

class i_session_steps_t {
 public:
  virtual ~i_session_steps_t() = default;
  // The dialogue with the peer over the offered methods; gives the outcome
  // (auth_outcome_t). `elevation` (may be null) is set when the accepted
  // side asks for an elevated session process.
  virtual std::uint32_t authenticate(session_host_t& host, std::uint32_t offered_methods,
                                     bool single_attempt, bool two_factor_unusable,
                                     bool* elevation) = 0;
  // Starts the session process of the host's user and connects its link.
  virtual bool new_session_process(session_host_t& host, bool elevated) = 0;
  // After the session start: waits for the session process to report
  // ready, then runs the session loop until the session is over.
  virtual void run_session(session_host_t& host) = 0;
  // Replaces a session process that ended or lost its console user.
  virtual bool restart_session_process(session_host_t& host, bool wait_for_console_user,
                                       session_loop_env_t* env) = 0;
  // Forgets the volatile token issued to the peer of this identity blob.
  virtual void consume_volatile_token(session_host_t& host, const base::auto_blob_t& blob) = 0;
};

}  // namespace app

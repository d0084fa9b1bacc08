#include "service/host/auth_steps.h"

#include "service/host/host_services.h"
#include "service/host/session_host.h"

namespace app {

auth_session_steps_t::auth_session_steps_t() { context_.verifier = &verifier_; }

std::uint32_t auth_session_steps_t::authenticate(session_host_t& host,
                                                 std::uint32_t offered_methods, bool single_attempt,
                                                 bool two_factor_unusable, bool* elevation) {
  return app::authenticate(host, context_, offered_methods, single_attempt, two_factor_unusable,
                           elevation);
}

void auth_session_steps_t::consume_volatile_token(session_host_t& host,
                                                  const base::auto_blob_t& blob) {
  app::consume_volatile_token(host.services().provider(), blob);
}

}  // namespace app

#include "session/incoming/backend/backend_termination.h"

namespace app {

void backend_termination_t::request() {
  if (asking_) return;
  if (!hooks_.in_logout || !hooks_.ask_logout || !hooks_.in_logout() || !hooks_.has_sessions()) {
    hooks_.stop();
    return;
  }
  asking_ = true;
  const bool global = hooks_.global_service();
  hooks_.ask_logout(global, [this, global](bool quit) {
    asking_ = false;
    if (!quit) return;
    if (global) hooks_.end_sessions_for_logout();
    hooks_.stop();
  });
}

}  // namespace app

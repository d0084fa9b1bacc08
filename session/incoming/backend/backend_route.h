#pragma once
// The backend's process ("--backend"): it serves the console user's
// incoming sessions until the last one has ended, the service's link
// closes or SIGTERM arrives.

#include "app/startup/entry_point.h"
#include "session/incoming/backend/linux_backend.h"

namespace app {

// `options` as the executable fills them (the pieces of other libraries).
int run_backend_route(const entry_context_t& context, backend_options_t options = {});

}  // namespace app

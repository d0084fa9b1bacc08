#pragma once
// The backend's process ("--backend"): it serves the console user's
// incoming sessions until the last one has ended, the service's link
// closes or SIGTERM arrives.

#include "app/startup/entry_point.h"

namespace app {

int run_backend_route(const entry_context_t& context);

}  // namespace app

#pragma once
// The agent frontend never runs beside another frontend of its user: it
// looks for one in the service's namespace and leaves quietly when one
// runs.

namespace app {

// A frontend of this user is registered with the running service and, by
// the kernel's word on its process, runs as this user.
bool own_frontend_runs();

}  // namespace app

#pragma once
// The key prefix of the service's IPC namespace, shared by the service and
// the command-line roles that look for it.

#include "base/strings/string.h"

namespace app {

// The program's key prefix, or KORVANE_IPC_PREFIX where the test root
// (KORVANE_ROOT) is honoured too, so processes of a test meet only each other.
base::string_t service_ipc_prefix();

}  // namespace app

#pragma once
// The roles under which processes register in the IPC namespace.

#include <cstdint>

#include "base/strings/string.h"

namespace app {

enum ipc_role_t : std::uint32_t {
  ipc_role_none = 0,
  ipc_role_service = 1,
  ipc_role_backend = 2,
  ipc_role_frontend = 3,
  ipc_role_control = 4,
  ipc_role_global_settings = 5,
  ipc_role_settings = 6,
  ipc_role_message_system = 7,
  ipc_role_hub = 8,
};

// Roles of which one process per namespace (service) or per user (backend,
// control) may be registered.
inline bool is_unique_role(std::uint32_t role) {
  return role == ipc_role_service || role == ipc_role_backend || role == ipc_role_control;
}

// "<pid> (service)", "<pid> (backend:<uid>)", ... ; "<pid> (unknown)" for
// role 7 and any value outside the table.
base::string_t describe_role(std::uint32_t pid, std::uint32_t role, std::uint32_t user_id);

}  // namespace app

/*
 * Builds the readable label of a process from its pid and role, adding the user id for backend and
 * control: pid 812, role 2, user 1000 gives "812 (backend:1000)".
 */
#include "app/ipc/ipc_role.h"

namespace app {

base::string_t describe_role(std::uint32_t pid, std::uint32_t role, std::uint32_t user_id) {
  switch (role) {
    case ipc_role_service:
      return base::string_t::format("%u (service)", pid);
    case ipc_role_backend:
      return base::string_t::format("%u (backend:%u)", pid, user_id);
    case ipc_role_frontend:
      return base::string_t::format("%u (frontend)", pid);
    case ipc_role_control:
      return base::string_t::format("%u (control:%u)", pid, user_id);
    case ipc_role_global_settings:
      return base::string_t::format("%u (global settings)", pid);
    case ipc_role_settings:
      return base::string_t::format("%u (settings)", pid);
    case ipc_role_hub:
      return base::string_t::format("%u (hub)", pid);
    // ipc_process_table_t::describe() passes a role read from shared memory, so any 32-bit value
    // can arrive here.
    default:
      return base::string_t::format("%u (unknown)", pid);
  }
}

}  // namespace app

#include "app/startup/agent_frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_prefix.h"
#include "app/ipc/ipc_role.h"
#include "platform/paths.h"

namespace app {

bool own_frontend_runs() {
  ipc_namespace_t ns(false);
  if (!ns.find_service(service_ipc_prefix()).is_valid()) return false;
  const std::uint32_t self = static_cast<std::uint32_t>(::geteuid());
  const base::upid_t found = ns.find(ipc_role_frontend, self);
  if (!found.is_valid() || !found.is_alive() || found.pid == static_cast<std::uint32_t>(::getpid()))
    return false;
  // The table is a hint every process may write: the process itself must
  // run as this user.
  struct stat st {};
  const std::string proc = platform::system_path("/proc/" + std::to_string(found.pid));
  return ::stat(proc.c_str(), &st) == 0 && st.st_uid == self;
}

}  // namespace app

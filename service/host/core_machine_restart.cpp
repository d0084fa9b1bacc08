#include "service/host/core_machine_restart.h"

#include <string>

#include "app/platform/helper_restart.h"
#include "platform/machine_restart.h"
#include "relay/socket/conn_manager.h"
#include "service/core/service_core.h"

namespace app {

void core_machine_restart_t::note_restart_pending() { core_.mark_restart_pending(); }

void core_machine_restart_t::suspend_connections() {
  if (tqnet::connection_mgr_t* manager = core_.connection_mgr()) manager->suspend_connections();
}

bool core_machine_restart_t::restart_computer(const base::string_t& account,
                                              const base::string_t& password) {
  // The privileged helper first, where one is installed; else the session
  // manager's reboot. The exchange checked the password through PAM
  // already; the reboot takes none, so it goes no further.
  if (restart_with_helper(account, password)) return true;
  return platform::restart_machine(std::string(account.c_str()));
}

}  // namespace app

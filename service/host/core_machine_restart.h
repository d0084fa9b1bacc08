#pragma once
// The machine's side of a remote restart in the real service: the core's
// restart-pending note and connection suspension, the restart itself
// through the privileged helper where one is installed, else through the
// platform's session manager.

#include "service/host/host_restart_env.h"

namespace app {

class service_core_t;

class core_machine_restart_t : public i_machine_restart_t {
 public:
  explicit core_machine_restart_t(service_core_t& core) : core_(core) {}

  // This system has no safe-restart helper.
  bool safe_restart_allowed() override { return false; }
  void note_restart_pending() override;
  void suspend_connections() override;
  bool restart_computer(const base::string_t& account, const base::string_t& password) override;

 private:
  service_core_t& core_;
};

}  // namespace app

#pragma once
// A machine whose restarts the tests record instead of carrying out.

#include <string>
#include <vector>

#include "service/host/host_restart_env.h"

namespace app::test {

class recording_machine_t : public i_machine_restart_t {
 public:
  bool safe_restart_allowed() override { return false; }
  void note_restart_pending() override { calls.push_back("pending"); }
  void suspend_connections() override { calls.push_back("suspend"); }
  bool restart_computer(const base::string_t&, const base::string_t&) override {
    calls.push_back("restart");
    return true;
  }
  std::vector<std::string> calls;
};

}  // namespace app::test

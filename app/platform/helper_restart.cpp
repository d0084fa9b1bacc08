#include "app/platform/helper_restart.h"

#include "app/platform/helper_tool_client.h"
#include "base/files/filevault.h"

namespace app {
namespace {

class client_restart_helper_t : public i_restart_helper_t {
 public:
  bool installed() override { return helper_tool_client_t().is_installed(false); }
  bool disk_encrypted() override {
    // The answer cannot change while the machine runs.
    static const bool encrypted = base::filevault_enabled();
    return encrypted;
  }
  bool restart(const base::string_t& user, const base::string_t& password) override {
    return helper_tool_client_t().reboot_for_user(user, password);
  }
};

}  // namespace

bool restart_with_helper(i_restart_helper_t& helper, const base::string_t& user,
                         const base::string_t& password) {
  const bool with_credentials = !user.empty() && !password.empty();
  if (!helper.installed()) return false;
  if (with_credentials != helper.disk_encrypted()) return false;
  return helper.restart(user, password);
}

bool restart_with_helper_plain(i_restart_helper_t& helper) {
  return restart_with_helper(helper, base::string_t(), base::string_t());
}

bool restart_with_helper(const base::string_t& user, const base::string_t& password) {
  client_restart_helper_t helper;
  return restart_with_helper(helper, user, password);
}

bool restart_with_helper_plain() {
  client_restart_helper_t helper;
  return restart_with_helper_plain(helper);
}

}  // namespace app

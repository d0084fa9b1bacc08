#pragma once
// The client of the privileged helper: the root-owned tool that installs
// the program system-wide, installs and starts the system-wide service,
// restarts the machine for a user and switches the dark-wake mode. This
// platform installs no such helper (the service's own start, by the
// system's service manager, needs none), so the client never has a
// connection: every operation gives at once the value that "no helper
// installed" gives, most of them after an error line. Nothing blocks.
//
// A short-lived object: built for one task, used by one thread at a time.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace app {

class helper_tool_client_t {
 public:
  // The program's own version, which the install checks compare with.
  static constexpr std::uint32_t own_major = 9;
  static constexpr std::uint32_t own_minor = 0;
  static constexpr std::uint32_t own_patch = 0;

  helper_tool_client_t();
  virtual ~helper_tool_client_t();
  helper_tool_client_t(const helper_tool_client_t&) = delete;
  helper_tool_client_t& operator=(const helper_tool_client_t&) = delete;

  // "com.quellmark.<product>.Helper", every "_" of the product a "-".
  static base::string_t helper_label_by_product(const base::string_t& product);

  bool install_helper();
  bool uninstall_with_script();
  // Whether a connection to the helper exists.
  bool connect();
  bool is_installed(bool skip_version_check);
  base::string_t helper_version();
  bool install();
  bool install_service();
  void uninstall();
  bool reboot_for_user(const base::string_t& user, const base::string_t& password);
  void set_autostart(bool enabled);
  bool start_service();
  bool is_service_installed();
  bool is_service_disabled();
  bool is_autostart_enabled();
  bool check_global_settings_auth();
  // The helper's answer as 0 or 1; -1 without a connection.
  std::int32_t set_darkwake_mode(std::int32_t mode);
  bool is_app_installed();
  bool installed_app_version(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& patch);
  bool needs_update();
  bool runs_from_applications();
  bool is_current_version_installed();

  const base::string_t& product_name() const { return product_name_; }

 private:
  base::logger_t log_;
  base::string_t product_name_;
};

}  // namespace app

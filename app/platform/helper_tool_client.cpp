#include "app/platform/helper_tool_client.h"

#include <string>

#include "base/strings/key_prefix.h"
#include "platform/executable.h"

namespace app {

helper_tool_client_t::helper_tool_client_t()
    : log_("helper_tool_client"), product_name_(base::product_name()) {}

helper_tool_client_t::~helper_tool_client_t() = default;

base::string_t helper_tool_client_t::helper_label_by_product(const base::string_t& product) {
  std::string name = product.c_str();
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return base::string_t::format("com.quellmark.%s.Helper", name.c_str());
}

bool helper_tool_client_t::install_helper() {
  log_.error("No privileged helper can be installed on this platform");
  return false;
}

bool helper_tool_client_t::uninstall_with_script() {
  log_.warning("No privileged helper to remove on this platform");
  return false;
}

bool helper_tool_client_t::connect() {
  log_.error("No privileged helper installed");
  return false;
}

bool helper_tool_client_t::is_installed(bool) { return false; }

base::string_t helper_tool_client_t::helper_version() {
  connect();
  return base::string_t();
}

bool helper_tool_client_t::install() { return connect(); }

bool helper_tool_client_t::install_service() { return connect(); }

void helper_tool_client_t::uninstall() {
  log_.info("Uninstall through the privileged helper");
  connect();
}

// The retries of the helper's own platform wait for a helper that is being
// started; here none ever is, so they would only hold up the caller.
bool helper_tool_client_t::reboot_for_user(const base::string_t&, const base::string_t&) {
  return connect();
}

void helper_tool_client_t::set_autostart(bool) {
  if (!connect()) log_.error("Autostart cannot be changed without the privileged helper");
}

bool helper_tool_client_t::start_service() { return connect(); }

bool helper_tool_client_t::is_service_installed() { return connect(); }

bool helper_tool_client_t::is_service_disabled() { return connect(); }

bool helper_tool_client_t::is_autostart_enabled() { return connect(); }

bool helper_tool_client_t::check_global_settings_auth() { return connect(); }

std::int32_t helper_tool_client_t::set_darkwake_mode(std::int32_t) { return connect() ? 1 : -1; }

bool helper_tool_client_t::is_app_installed() {
  log_.error("The program is not installed as an application bundle on this platform");
  return false;
}

bool helper_tool_client_t::installed_app_version(std::uint32_t&, std::uint32_t&, std::uint32_t&) {
  return is_app_installed();
}

bool helper_tool_client_t::needs_update() {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  if (!is_app_installed() || !installed_app_version(major, minor, patch)) return true;
  return major < own_major;
}

bool helper_tool_client_t::runs_from_applications() {
  return platform::executable_path().rfind("/Applications/", 0) == 0;
}

bool helper_tool_client_t::is_current_version_installed() {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  if (!is_app_installed() || !installed_app_version(major, minor, patch)) return false;
  return major == own_major && minor == own_minor && patch == own_patch;
}

}  // namespace app

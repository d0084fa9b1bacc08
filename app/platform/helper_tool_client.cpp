#include "app/platform/helper_tool_client.h"

#include <unistd.h>

#include <cctype>
#include <string>

#include "app/platform/external_commands.h"
#include "app/platform/helper_commands.h"
#include "app/platform/helper_label.h"
#include "base/strings/key_prefix.h"
#include "platform/executable.h"

namespace app {

namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

bool parse_package_version(const std::string& version, std::uint32_t& major, std::uint32_t& minor,
                           std::uint32_t& patch) {
  std::size_t at = version.find(':');
  at = at == std::string::npos ? 0 : at + 1;
  std::uint32_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= version.size() || version[at] != '.') return false;
      ++at;
    }
    const std::size_t first = at;
    std::uint64_t value = 0;
    while (at < version.size() && std::isdigit(static_cast<unsigned char>(version[at]))) {
      value = value * 10 + static_cast<std::uint64_t>(version[at] - '0');
      if (value > UINT32_MAX) return false;
      ++at;
    }
    if (at == first) return false;
    parts[i] = static_cast<std::uint32_t>(value);
  }
  major = parts[0];
  minor = parts[1];
  patch = parts[2];
  return true;
}

helper_tool_client_t::helper_tool_client_t(i_command_runner_t* runner)
    : log_("helper_tool_client"),
      product_name_(base::product_name()),
      own_runner_(runner == nullptr ? make_process_command_runner() : nullptr),
      runner_(runner == nullptr ? *own_runner_ : *runner) {}

helper_tool_client_t::~helper_tool_client_t() = default;

base::string_t helper_tool_client_t::helper_label_by_product(const base::string_t& product) {
  return product_helper_label(product);
}

std::string helper_tool_client_t::installed_executable() {
  return system_tool("/usr/lib/korvane/korvane");
}

std::string helper_tool_client_t::policy_file() {
  return system_tool("/usr/share/polkit-1/actions/com.quellmark.korvane.helper.policy");
}

bool helper_tool_client_t::run_helper(const char* option, const command_argv_t& arguments) {
  problem_.clear();
  if (!connect()) return false;
  const helper_command_t* command = helper_command_of_option(option);
  if (command == nullptr) return false;
  log_.info("Asking the privileged helper: %s", option);
  const command_result_t result =
      runner_.run(pkexec_line(*command, installed_executable(), arguments), command_limit);
  if (!result.succeeded()) {
    log_.error("The privileged helper's %s failed: status %d%s", option, result.status,
               result.timed_out ? ", timed out" : "");
    problem_ = "The privileged helper failed (status " + std::to_string(result.status) +
               (result.timed_out ? ", timed out)" : ")");
  }
  return result.succeeded();
}

bool helper_tool_client_t::install_helper() {
  log_.error("The privileged helper comes with the package; install the package");
  return false;
}

bool helper_tool_client_t::uninstall_with_script() {
  log_.warning("The privileged helper goes with the package; remove the package");
  return false;
}

bool helper_tool_client_t::connect() {
  if (::access(system_tool("/usr/bin/pkexec").c_str(), X_OK) == 0 &&
      exists(installed_executable()) && exists(policy_file()))
    return true;
  log_.error("No privileged helper installed");
  problem_ = "No privileged helper installed (pkexec, the installed program and its policy)";
  return false;
}

bool helper_tool_client_t::is_installed(bool files_only) {
  if (!exists(installed_executable()) || !exists(policy_file())) return false;
  return files_only || !helper_version().empty();
}

base::string_t helper_tool_client_t::helper_version() {
  helper_tool_t query(runner_, ::getuid());
  return base::string_t(query.installed_version().c_str());
}

bool helper_tool_client_t::install_package(const std::string& path, bool allow_downgrade) {
  command_argv_t arguments{path};
  if (allow_downgrade) arguments.emplace_back("--allow-downgrade");
  return run_helper("--helper-install", arguments);
}

bool helper_tool_client_t::install_service() { return run_helper("--helper-install-service"); }

void helper_tool_client_t::uninstall() {
  log_.info("Uninstall through the privileged helper");
  run_helper("--helper-uninstall");
}

// The machine restarts through its own seam, not through the helper.
bool helper_tool_client_t::reboot_for_user(const base::string_t&, const base::string_t&) {
  log_.error("The privileged helper does not restart the machine");
  return false;
}

void helper_tool_client_t::set_autostart(bool) {
  log_.error("Autostart cannot be changed through the privileged helper");
}

bool helper_tool_client_t::start_service() { return install_service(); }

bool helper_tool_client_t::is_service_installed() {
  external_commands_t commands(runner_);
  const std::optional<service_unit_state_t> state = commands.service_state();
  return state && state->installed;
}

bool helper_tool_client_t::is_service_disabled() {
  external_commands_t commands(runner_);
  return commands.is_service_disabled();
}

bool helper_tool_client_t::is_autostart_enabled() {
  external_commands_t commands(runner_);
  const std::optional<service_unit_state_t> state = commands.service_state();
  return state && state->enabled;
}

bool helper_tool_client_t::check_global_settings_auth() {
  return run_helper("--helper-global-settings");
}

bool helper_tool_client_t::write_global_settings(const std::string& request_path) {
  return run_helper("--helper-global-settings", {request_path});
}

std::int32_t helper_tool_client_t::set_darkwake_mode(std::int32_t) { return -1; }

bool helper_tool_client_t::is_app_installed() { return !helper_version().empty(); }

bool helper_tool_client_t::installed_app_version(std::uint32_t& major, std::uint32_t& minor,
                                                 std::uint32_t& patch) {
  std::uint32_t parts[3] = {};
  if (!parse_package_version(helper_version().c_str(), parts[0], parts[1], parts[2])) return false;
  major = parts[0];
  minor = parts[1];
  patch = parts[2];
  return true;
}

bool helper_tool_client_t::needs_update() {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  if (!installed_app_version(major, minor, patch)) return true;
  return major < own_major;
}

bool helper_tool_client_t::runs_from_applications() {
  return platform::executable_path().rfind("/Applications/", 0) == 0;
}

bool helper_tool_client_t::is_current_version_installed() {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  if (!installed_app_version(major, minor, patch)) return false;
  return major == own_major && minor == own_minor && patch == own_patch;
}

}  // namespace app

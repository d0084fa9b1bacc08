#pragma once
// The privileged helper: the program's own root mode, started by pkexec
// under one polkit action per command (the installed policy, shipped whole
// with the package, asks for an administrator's password every time). It
// runs fixed tool lines only: it installs only this program's package, from
// a file nobody but root or the caller can write, never an older version
// than the installed one unless the caller chose it, and takes the caller
// from pkexec's PKEXEC_UID.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/command_runner.h"

namespace app {

struct helper_command_t {
  const char* selector;  // the command's name in the helper's table
  const char* action;    // appended to the helper's id for the polkit action
  const char* option;    // the helper's argv[1], which selects the action
  const char* description;
};

inline constexpr std::array<helper_command_t, 4> helper_commands = {{
    {"install_korvane_with_auth_data:with_bundle_path:with_sysconfig_path:with_tq_namespace:"
     "with_user_name:with_reply:",
     "install-korvane", "--helper-install", "Korvane is trying to install itself"},
    {"install_korvane_service_with:for_namespace:user_config:reply:", "install-service",
     "--helper-install-service", "Korvane is trying to install global service"},
    {"uninstall_korvane_with_auth_data:with_bundle_path:with_sysconfig_path:with_tq_namespace:"
     "with_user_name:with_reply:",
     "uninstall-korvane", "--helper-uninstall", "Korvane is trying to uninstall itself"},
    {"check_global_settings_auth:reply:", "global-settings", "--helper-global-settings",
     "Korvane is trying to unlock the global settings"},
}};

// The polkit action of a command: the helper's id in lower case (polkit
// takes lower-case letters, digits, "." and "-" only) and the command's
// suffix.
std::string helper_action_id(const helper_command_t& command);
// The command whose option is `option`; null for any other text.
const helper_command_t* helper_command_of_option(const char* option);

// The package file is no good to install: whose it is or who may write it.
enum class helper_status_t {
  done = 0,
  failed = 1,   // a tool failed
  refused = 2,  // the request is not one the helper takes
  not_root = 3,
  unsafe_package = 4,
  not_our_package = 5,
  downgrade = 6,
};

class helper_tool_t {
 public:
  // Packages larger than this are refused.
  static constexpr std::uint64_t package_limit = 1ull << 30;

  // `caller` is the uid that asked (pkexec's caller).
  // `settings_dir` holds the system-wide settings files; the system data
  // directory when empty.
  helper_tool_t(i_command_runner_t& runner, uid_t caller, std::string settings_dir = {});

  // The package at `path` through dpkg, after the checks above.
  helper_status_t install_package(const std::string& path, bool allow_downgrade);
  // Enables and starts the system-wide service's unit.
  helper_status_t install_service();
  helper_status_t uninstall();
  // After the authentication pkexec asked for: the process that asked
  // (pkexec's parent, `caller_pid`, a process of the caller) holds the
  // unlock the system-wide service asks for (settings_unlock.h).
  helper_status_t check_global_settings(std::uint32_t caller_pid);
  // The changes of the request file at `path` (protected_settings.h),
  // written into the system-wide settings files. The file must be the
  // caller's own regular file, readable by nobody else and no larger than
  // protected_request_limit, and name protected settings only.
  helper_status_t write_global_settings(const std::string& path);

  // The version the package database holds of the program; empty when it
  // is not installed.
  std::string installed_version();

 private:
  i_command_runner_t& runner_;
  uid_t caller_;
  std::string settings_dir_;
};

// The helper's entry: argv[1] one of the commands' options, run as root.
// The package path follows --helper-install, then "--allow-downgrade" when
// the user chose an older version; a request file's path may follow
// --helper-global-settings.
int run_helper_mode(int argc, char** argv, i_command_runner_t& runner);

// The line that asks pkexec to run the installed helper for `command`.
command_argv_t pkexec_line(const helper_command_t& command, const std::string& executable,
                           const std::vector<std::string>& arguments);

}  // namespace app

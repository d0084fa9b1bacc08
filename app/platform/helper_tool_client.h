#pragma once
// The client of the privileged helper: the program's own root mode, which
// pkexec starts under one polkit action per command (helper_commands.h).
// Each command is one fixed line, pkexec's path, the installed executable
// and the command's option, run through the injected runner and waited for
// as long as an administrator may take to type a password. The helper
// counts as installed when the installed executable and its polkit policy
// are there; its version is the package database's. What the helper has no
// command for (the machine's restart for a user, dark wake, autostart)
// answers as "no helper" does, at once.
//
// A short-lived object: built for one task, used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/command_runner.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace app {

class helper_tool_client_t {
 public:
  // The program's own version, which the install checks compare with.
  static constexpr std::uint32_t own_major = 9;
  static constexpr std::uint32_t own_minor = 0;
  static constexpr std::uint32_t own_patch = 0;
  // pkexec waits for the administrator, then the helper for dpkg.
  static constexpr std::chrono::minutes command_limit{15};

  // `runner` outlives the object; the process runner when null.
  explicit helper_tool_client_t(i_command_runner_t* runner = nullptr);
  virtual ~helper_tool_client_t();
  helper_tool_client_t(const helper_tool_client_t&) = delete;
  helper_tool_client_t& operator=(const helper_tool_client_t&) = delete;

  // "com.quellmark.<product>.Helper", every "_" of the product a "-".
  static base::string_t helper_label_by_product(const base::string_t& product);
  // Where the package puts the executable pkexec runs as the helper, and
  // the helper's policy (both under the file-system root).
  static std::string installed_executable();
  static std::string policy_file();

  // The package lays the helper out; nothing to install on its own.
  bool install_helper();
  bool uninstall_with_script();
  // Whether the helper can be asked: its executable, its policy and pkexec.
  bool connect();
  // With `files_only` false the package database must know the program too.
  bool is_installed(bool files_only);
  // The installed package's version; empty when none is.
  base::string_t helper_version();
  // Installs the package file at `path`; an older version than the
  // installed one only with `allow_downgrade`.
  bool install_package(const std::string& path, bool allow_downgrade);
  // Why the last request to the helper failed, as the log says it; empty
  // after one that succeeded.
  const std::string& last_problem() const { return problem_; }
  // Enables and starts the system-wide service.
  bool install_service();
  void uninstall();
  bool reboot_for_user(const base::string_t& user, const base::string_t& password);
  void set_autostart(bool enabled);
  // The helper's install-service command, which starts the unit too.
  bool start_service();
  bool is_service_installed();
  bool is_service_disabled();
  bool is_autostart_enabled();
  bool check_global_settings_auth();
  // The same action with the protected settings' request file
  // (protected_settings.h), which the helper checks and writes.
  bool write_global_settings(const std::string& request_path);
  // The helper's answer as 0 or 1; -1 without a connection.
  std::int32_t set_darkwake_mode(std::int32_t mode);
  bool is_app_installed();
  bool installed_app_version(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& patch);
  bool needs_update();
  bool runs_from_applications();
  bool is_current_version_installed();

  const base::string_t& product_name() const { return product_name_; }

 private:
  // Runs the helper's command with `arguments` through pkexec; true when
  // it answered done.
  bool run_helper(const char* option, const command_argv_t& arguments = {});

  base::logger_t log_;
  std::string problem_;
  base::string_t product_name_;
  std::unique_ptr<i_command_runner_t> own_runner_;
  i_command_runner_t& runner_;
};

// The numbers of a package version ("[epoch:]major.minor.patch[-revision]");
// false unless all three are there.
bool parse_package_version(const std::string& version, std::uint32_t& major, std::uint32_t& minor,
                           std::uint32_t& patch);

}  // namespace app

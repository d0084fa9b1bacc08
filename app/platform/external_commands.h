#pragma once
// The one place where the desktop roles change the system around them
// through its tools. Every tool line is fixed here: the program path and
// its arguments, with the program's own unit or executable as the only
// variable part, run through the injected runner (never a shell). What
// this system has no tool for answers false.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/platform/command_runner.h"

namespace app {

// What systemd knows of the program's unit.
struct service_unit_state_t {
  bool installed = false;  // the unit file is there
  bool enabled = false;    // started at boot
  bool running = false;    // active now
};

// The tool lines by name, for the table's tests and the log.
enum class system_command_t {
  enable_service,
  disable_service,
  start_service,
  stop_service,
  show_service,
};

class external_commands_t {
 public:
  // Tools may take this long before they are killed.
  static constexpr std::chrono::seconds tool_limit{30};

  // `runner` outlives the object.
  explicit external_commands_t(i_command_runner_t& runner);

  // "<product>.service", the unit of the system-wide service.
  static std::string service_unit();
  // The fixed line of `command`.
  static command_argv_t argv_of(system_command_t command);

  // Service load, unload, start and stop become systemctl of the unit.
  bool load_service() { return succeeds(system_command_t::enable_service); }
  bool unload_service() { return succeeds(system_command_t::disable_service); }
  bool start_service() { return succeeds(system_command_t::start_service); }
  bool stop_service() { return succeeds(system_command_t::stop_service); }
  bool set_enable_service(bool enabled) { return enabled ? load_service() : unload_service(); }
  // Empty when systemctl did not answer.
  std::optional<service_unit_state_t> service_state();
  // Not installed counts as not disabled, as a missing job file did.
  bool is_service_disabled();

  // Starts the own executable again with `arguments`, detached.
  bool relaunch(const command_argv_t& arguments);
  // Sends SIGTERM (SIGKILL when forced) to every process whose executable
  // is `executable` (the own one when empty), never to this process and
  // never by name. False when a signal failed; true with no match.
  bool end_processes(const std::string& executable, bool force);

  // Makes the program's desktop entry the handler of its link schemes
  // (korvane, korvane-assist), each only when no handler is set: another
  // program the user chose keeps its links. True when both have one.
  bool register_link_handlers();

  // Shows a folder with the desktop's default program (xdg-open of the
  // path, detached); false when it did not start.
  bool open_folder(const std::string& path);

  // A new e-mail in the desktop's mail program (xdg-email, detached) to
  // `address` with `attachment` (an absolute path; none when empty). False
  // for an address that is not one (empty, blank, or beginning with "-").
  bool compose_mail(const std::string& address, const std::string& subject, const std::string& body,
                    const std::string& attachment);

  // The machine restarts through the restart seam.
  bool force_reboot();

  // No Linux form: disk images, quarantine marks, privacy decisions, sleep
  // proxies, authenticated restarts and authorization rights.
  bool eject_disk_image(const std::string&) { return false; }
  bool remove_open_warning(const std::string&) { return false; }
  bool reset_system_permissions() { return false; }
  bool detect_sleep_proxy(int) { return false; }
  bool force_reboot_user(const std::string&, const std::string&) { return false; }
  bool remove_authorization(const std::string&) { return false; }

  // Through tree_change.h: walked by descriptor, never following a link.
  bool chmod(const std::string& path, std::uint16_t mode, bool recursive);
  bool chown(const std::string& path, const std::string& owner, const std::string& group,
             bool recursive);
  // 0xFFFFFFFF for an empty or unknown name.
  static std::uint32_t uid(const std::string& name);
  static std::uint32_t gid(const std::string& name);

  // The support-queue id a downloaded copy carries in the executable's
  // attribute "user.com.apple.application-instance" as "sqp_<id>"; empty
  // without one.
  static std::string support_queue_string(const std::string& executable);
  static bool remove_support_queue_attr(const std::string& executable);

 private:
  bool succeeds(system_command_t command);

  i_command_runner_t& runner_;
};

// A system tool's path, below the test's file-system root when there is
// one (a test puts recording stand-ins there).
std::string system_tool(const char* path);

// The attribute's value as support_queue_string reads it; empty unless it
// begins with "sqp_".
std::string support_queue_id_of(const std::string& attribute);

// systemctl show's "Key=value" lines for the unit.
service_unit_state_t parse_unit_state(const std::string& show_output);

}  // namespace app

#include "app/platform/external_commands.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/platform/tree_change.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "platform/executable.h"
#include "platform/machine_restart.h"
#include "platform/paths.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("external_commands");
  return log;
}

constexpr const char* instance_attribute = "user.com.apple.application-instance";
constexpr std::uint32_t no_id = 0xFFFFFFFFu;

std::string link_target(const std::string& path) {
  char buffer[4096];
  const ssize_t got = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (got <= 0) return {};
  std::string target(buffer, static_cast<std::size_t>(got));
  constexpr std::string_view deleted = " (deleted)";
  if (target.size() > deleted.size() &&
      target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
    target.resize(target.size() - deleted.size());
  return target;
}

}  // namespace

std::string system_tool(const char* path) { return platform::system_path(path); }

external_commands_t::external_commands_t(i_command_runner_t& runner) : runner_(runner) {}

std::string external_commands_t::service_unit() {
  return std::string(base::product_name()) + ".service";
}

command_argv_t external_commands_t::argv_of(system_command_t command) {
  const std::string unit = service_unit();
  const std::string systemctl = system_tool("/usr/bin/systemctl");
  switch (command) {
    case system_command_t::enable_service:
      return {systemctl, "enable", unit};
    case system_command_t::disable_service:
      return {systemctl, "disable", unit};
    case system_command_t::start_service:
      return {systemctl, "start", unit};
    case system_command_t::stop_service:
      return {systemctl, "stop", unit};
    case system_command_t::show_service:
      return {systemctl, "show", "--property=LoadState,UnitFileState,ActiveState", unit};
  }
  return {};
}

bool external_commands_t::succeeds(system_command_t command) {
  const command_result_t result = runner_.run(argv_of(command), tool_limit);
  if (!result.succeeded())
    logger().error("%s %s failed (status %d)", argv_of(command)[0].c_str(),
                   argv_of(command)[1].c_str(), result.status);
  return result.succeeded();
}

service_unit_state_t parse_unit_state(const std::string& show_output) {
  service_unit_state_t state;
  std::string_view rest = show_output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line == "LoadState=loaded") state.installed = true;
    if (line == "UnitFileState=enabled") state.enabled = true;
    if (line == "ActiveState=active") state.running = true;
  }
  return state;
}

std::optional<service_unit_state_t> external_commands_t::service_state() {
  const command_result_t result = runner_.run(argv_of(system_command_t::show_service), tool_limit);
  if (!result.succeeded()) return std::nullopt;
  return parse_unit_state(result.output);
}

bool external_commands_t::is_service_disabled() {
  const std::optional<service_unit_state_t> state = service_state();
  return state && state->installed && !state->enabled;
}

bool external_commands_t::relaunch(const command_argv_t& arguments) {
  const std::string self = platform::executable_path();
  if (self.empty()) return false;
  command_argv_t argv{self};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runner_.start_detached(argv);
}

bool external_commands_t::end_processes(const std::string& executable, bool force) {
  const std::string wanted = executable.empty() ? platform::executable_path() : executable;
  if (wanted.empty()) return false;
  const std::string proc = platform::system_path("/proc");
  DIR* listing = ::opendir(proc.c_str());
  if (listing == nullptr) {
    logger().error("No process list: %s", strerrorname_np(errno));
    return false;
  }
  const pid_t self = ::getpid();
  bool ok = true;
  while (dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    if (link_target(proc + "/" + entry->d_name + "/exe") != wanted) continue;
    if (::kill(static_cast<pid_t>(pid), force ? SIGKILL : SIGTERM) != 0 && errno != ESRCH) {
      logger().error("Cannot end process %ld: %s", pid, strerrorname_np(errno));
      ok = false;
    }
  }
  ::closedir(listing);
  return ok;
}

bool external_commands_t::register_link_handlers() {
  const std::string xdg_mime = system_tool("/usr/bin/xdg-mime");
  const std::string entry = std::string(base::product_name()) + ".desktop";
  bool all = true;
  for (const char* scheme : {"x-scheme-handler/korvane", "x-scheme-handler/korvane-assist"}) {
    const command_result_t set = runner_.run({xdg_mime, "query", "default", scheme}, tool_limit);
    if (!set.started || set.timed_out) {
      all = false;
      continue;
    }
    // Anything but blanks names a handler already there.
    if (set.output.find_first_not_of(" \t\r\n") != std::string::npos) continue;
    all = runner_.run({xdg_mime, "default", entry, scheme}, tool_limit).succeeded() && all;
  }
  return all;
}

bool external_commands_t::open_folder(const std::string& path) {
  // A path of ours, never an option of the tool's.
  if (path.empty() || path[0] != '/') return false;
  return runner_.start_detached({system_tool("/usr/bin/xdg-open"), path});
}

bool external_commands_t::compose_mail(const std::string& address, const std::string& subject,
                                       const std::string& body, const std::string& attachment) {
  // Only these values are ours to pass, never an option of the tool's.
  const bool plain_address = !address.empty() && address[0] != '-' &&
                             address.find('@') != std::string::npos &&
                             address.find_first_of(" \t\r\n") == std::string::npos;
  if (!plain_address) return false;
  if (!attachment.empty() && attachment[0] != '/') return false;
  command_argv_t argv = {
      system_tool("/usr/bin/xdg-email"), "--utf8", "--subject", subject, "--body", body};
  if (!attachment.empty()) argv.insert(argv.end(), {"--attach", attachment});
  argv.push_back(address);
  return runner_.start_detached(argv);
}

bool external_commands_t::force_reboot() { return platform::restart_machine(""); }

bool external_commands_t::chmod(const std::string& path, std::uint16_t mode, bool recursive) {
  return change_mode(path, mode, recursive);
}

bool external_commands_t::chown(const std::string& path, const std::string& owner,
                                const std::string& group, bool recursive) {
  const std::uint32_t user_id = uid(owner);
  const std::uint32_t group_id = gid(group);
  if (user_id == no_id || group_id == no_id) return false;
  return change_owner(path, user_id, group_id, recursive);
}

std::uint32_t external_commands_t::uid(const std::string& name) {
  if (name.empty()) return no_id;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  const int failed = ::getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found);
  if (failed != 0) {
    logger().error("No user %s: %s", name.c_str(), strerrorname_np(failed));
    return no_id;
  }
  return found == nullptr ? no_id : found->pw_uid;
}

std::uint32_t external_commands_t::gid(const std::string& name) {
  if (name.empty()) return no_id;
  group entry{};
  group* found = nullptr;
  char buffer[1024];
  const int failed = ::getgrnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found);
  if (failed != 0) {
    logger().error("No group %s: %s", name.c_str(), strerrorname_np(failed));
    return no_id;
  }
  return found == nullptr ? no_id : found->gr_gid;
}

std::string support_queue_id_of(const std::string& attribute) {
  constexpr std::string_view mark = "sqp_";
  if (attribute.size() <= mark.size() || attribute.compare(0, mark.size(), mark) != 0) return {};
  return attribute.substr(mark.size());
}

std::string external_commands_t::support_queue_string(const std::string& executable) {
  char buffer[256];
  const ssize_t got = ::getxattr(executable.c_str(), instance_attribute, buffer, sizeof buffer);
  if (got <= 0) return {};
  return support_queue_id_of(std::string(buffer, static_cast<std::size_t>(got)));
}

bool external_commands_t::remove_support_queue_attr(const std::string& executable) {
  return ::removexattr(executable.c_str(), instance_attribute) == 0;
}

}  // namespace app

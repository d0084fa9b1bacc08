#include "app/platform/helper_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/platform/external_commands.h"
#include "app/platform/helper_label.h"
#include "app/platform/protected_settings.h"
#include "app/platform/settings_unlock.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/file_layer.h"
#include "platform/paths.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("helper");
  return log;
}

constexpr std::chrono::minutes dpkg_limit{10};

struct fd_t {
  int fd = -1;
  ~fd_t() {
    if (fd >= 0) ::close(fd);
  }
};

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// Copies the opened package into a directory only root can enter; the
// copy's path, empty on failure. The source is read through its
// descriptor, so a name swapped after the checks changes nothing.
std::string private_copy(int source, std::uint64_t size, std::string& directory) {
  std::string pattern = platform::system_path("/var/tmp") + "/korvane-helper-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    logger().error("No private folder for the package: %s", strerrorname_np(errno));
    return {};
  }
  directory = pattern;
  const std::string copy = directory + "/package.deb";
  fd_t out{::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return {};
  char buffer[64 * 1024];
  std::uint64_t copied = 0;
  while (copied < size) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t written = 0; written < got;) {
      const ssize_t put =
          ::write(out.fd, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return {};
      written += put;
    }
    copied += static_cast<std::uint64_t>(got);
  }
  return copied == size ? copy : std::string();
}

// The system data directory, as the service's own set-up names it.
std::string system_settings_dir() {
  const std::string prefix = base::key_prefix();
  return platform::system_path("/etc/") + (prefix == "tq" ? "korvane" : "korvane_" + prefix);
}

// The whole request through its descriptor; false when it is longer than
// the cap or a read fails.
bool read_request(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > protected_request_limit) return false;
  }
}

void remove_copy(const std::string& directory) {
  if (directory.empty()) return;
  ::unlink((directory + "/package.deb").c_str());
  ::rmdir(directory.c_str());
}

}  // namespace

std::string helper_action_id(const helper_command_t& command) {
  std::string id = product_helper_label(base::product_name()).c_str();
  for (char& c : id) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '_') c = '-';
  }
  return id + "." + command.action;
}

const helper_command_t* helper_command_of_option(const char* option) {
  if (option == nullptr) return nullptr;
  for (const helper_command_t& command : helper_commands)
    if (std::strcmp(command.option, option) == 0) return &command;
  return nullptr;
}

command_argv_t pkexec_line(const helper_command_t& command, const std::string& executable,
                           const std::vector<std::string>& arguments) {
  command_argv_t argv{system_tool("/usr/bin/pkexec"), executable, command.option};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

helper_tool_t::helper_tool_t(i_command_runner_t& runner, uid_t caller, std::string settings_dir)
    : runner_(runner),
      caller_(caller),
      settings_dir_(settings_dir.empty() ? system_settings_dir() : std::move(settings_dir)) {}

std::string helper_tool_t::installed_version() {
  const command_result_t result = runner_.run({system_tool("/usr/bin/dpkg-query"), "--show",
                                               "--showformat=${Version}", base::product_name()},
                                              external_commands_t::tool_limit);
  return result.succeeded() ? trimmed(result.output) : std::string();
}

helper_status_t helper_tool_t::install_package(const std::string& path, bool allow_downgrade) {
  fd_t package{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (package.fd < 0 || ::fstat(package.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    logger().error("No package file at %s", path.c_str());
    return helper_status_t::unsafe_package;
  }
  // Root's or the caller's, and writable by nobody else: no other user can
  // put their own package under the administrator's password.
  if ((st.st_uid != 0 && st.st_uid != caller_) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    logger().error("Refused %s: owned by %u with mode %o", path.c_str(),
                   static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return helper_status_t::unsafe_package;
  }
  if (static_cast<std::uint64_t>(st.st_size) > package_limit)
    return helper_status_t::unsafe_package;
  std::string directory;
  const std::string copy =
      private_copy(package.fd, static_cast<std::uint64_t>(st.st_size), directory);
  struct cleanup_t {
    std::string& directory;
    ~cleanup_t() { remove_copy(directory); }
  } cleanup{directory};
  if (copy.empty()) return helper_status_t::failed;

  const command_result_t name =
      runner_.run({system_tool("/usr/bin/dpkg-deb"), "--field", copy, "Package"},
                  external_commands_t::tool_limit);
  if (!name.succeeded() || trimmed(name.output) != base::product_name()) {
    logger().error("Refused %s: not this program's package", path.c_str());
    return helper_status_t::not_our_package;
  }
  const command_result_t version =
      runner_.run({system_tool("/usr/bin/dpkg-deb"), "--field", copy, "Version"},
                  external_commands_t::tool_limit);
  if (!version.succeeded() || trimmed(version.output).empty()) return helper_status_t::failed;
  const std::string installed = installed_version();
  if (!installed.empty() && !allow_downgrade) {
    const command_result_t older = runner_.run({system_tool("/usr/bin/dpkg"), "--compare-versions",
                                                trimmed(version.output), "lt", installed},
                                               external_commands_t::tool_limit);
    if (!older.started || older.timed_out) return helper_status_t::failed;
    if (older.status == 0) {
      logger().error("Refused %s over %s: a downgrade nobody chose",
                     trimmed(version.output).c_str(), installed.c_str());
      return helper_status_t::downgrade;
    }
  }
  const command_result_t installed_now =
      runner_.run({system_tool("/usr/bin/dpkg"), "--install", copy}, dpkg_limit);
  return installed_now.succeeded() ? helper_status_t::done : helper_status_t::failed;
}

helper_status_t helper_tool_t::install_service() {
  external_commands_t commands(runner_);
  if (!commands.load_service()) return helper_status_t::failed;
  return commands.start_service() ? helper_status_t::done : helper_status_t::failed;
}

helper_status_t helper_tool_t::uninstall() {
  const command_result_t result =
      runner_.run({system_tool("/usr/bin/dpkg"), "--remove", base::product_name()}, dpkg_limit);
  return result.succeeded() ? helper_status_t::done : helper_status_t::failed;
}

helper_status_t helper_tool_t::check_global_settings(std::uint32_t caller_pid) {
  std::string error;
  if (!grant_settings_unlock(caller_pid, static_cast<std::uint32_t>(caller_), error)) {
    logger().error("No unlock for process %u: %s", caller_pid, error.c_str());
    return helper_status_t::failed;
  }
  return helper_status_t::done;
}

helper_status_t helper_tool_t::write_global_settings(const std::string& path) {
  fd_t request{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (request.fd < 0 || ::fstat(request.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    logger().error("No request file at %s", path.c_str());
    return helper_status_t::refused;
  }
  // Only the caller's own private file: nobody else may slip changes into
  // a request the administrator granted.
  if (st.st_uid != caller_ || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    logger().error("Refused the request %s: owned by %u with mode %o", path.c_str(),
                   static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return helper_status_t::refused;
  }
  std::string text;
  if (static_cast<std::uint64_t>(st.st_size) > protected_request_limit ||
      !read_request(request.fd, text)) {
    logger().error("Refused the request %s: unreadable or too large", path.c_str());
    return helper_status_t::refused;
  }
  protected_changes_t changes;
  std::string error;
  if (!parse_protected_request(text, changes, error)) {
    logger().error("Refused the request %s: %s", path.c_str(), error.c_str());
    return helper_status_t::refused;
  }
  const std::pair<int32_t, const char*> files[] = {
      {config::config_location_system, "system.conf"},
      {config::config_location_service, "service.conf"}};
  config::config_provider_t store;
  for (const auto& [location, name] : files) {
    auto layer = std::make_unique<config::config_file_layer_t>(
        base::string_t((settings_dir_ + "/" + name).c_str()), false);
    config::config_file_layer_t* file = layer.get();
    store.add_layer(location, std::move(layer));
    if (!file->is_loaded()) return helper_status_t::failed;
  }
  bool accepted = true;
  {
    config::config_batch_t batch(store);
    for (const protected_change_t& change : changes) {
      const base::string_t key(change.key.c_str());
      if (change.removed) {
        store.find_layer(change.location)->remove(key);
      } else {
        accepted =
            store.set(change.location, key, base::string_t(change.value.c_str())) && accepted;
      }
    }
  }
  // What the files hold now, read back: a write that did not reach them is
  // no success.
  for (const auto& [location, name] : files) store.reload(location);
  for (const protected_change_t& change : changes) {
    base::string_t value;
    const bool held = store.find_layer(change.location)->get(change.key.c_str(), value);
    if (change.removed ? held : (!held || value != change.value.c_str())) accepted = false;
  }
  logger().info("%zu protected settings written for uid %u%s", changes.size(),
                static_cast<unsigned>(caller_), accepted ? "" : ", not all of them");
  return accepted ? helper_status_t::done : helper_status_t::failed;
}

int run_helper_mode(int argc, char** argv, i_command_runner_t& runner) {
  const helper_command_t* command = argc > 1 ? helper_command_of_option(argv[1]) : nullptr;
  if (command == nullptr) return static_cast<int>(helper_status_t::refused);
  if (::geteuid() != 0) return static_cast<int>(helper_status_t::not_root);
  // pkexec names the caller; without it root itself asked.
  uid_t caller = 0;
  if (const char* text = std::getenv("PKEXEC_UID")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') return static_cast<int>(helper_status_t::refused);
    caller = static_cast<uid_t>(value);
  }
  helper_tool_t helper(runner, caller);
  const std::string option = command->option;
  helper_status_t status = helper_status_t::refused;
  if (option == "--helper-install") {
    if (argc < 3 || argc > 4) return static_cast<int>(helper_status_t::refused);
    const bool downgrade = argc == 4 && std::strcmp(argv[3], "--allow-downgrade") == 0;
    if (argc == 4 && !downgrade) return static_cast<int>(helper_status_t::refused);
    status = helper.install_package(argv[2], downgrade);
  } else if (option == "--helper-global-settings" && argc == 3) {
    status = helper.write_global_settings(argv[2]);
  } else if (argc != 2) {
    return static_cast<int>(helper_status_t::refused);
  } else if (option == "--helper-install-service") {
    status = helper.install_service();
  } else if (option == "--helper-uninstall") {
    status = helper.uninstall();
  } else {
    // pkexec runs the helper in its own process: its parent asked.
    status = helper.check_global_settings(static_cast<std::uint32_t>(::getppid()));
  }
  logger().info("%s for uid %u: %d", command->option, static_cast<unsigned>(caller),
                static_cast<int>(status));
  return static_cast<int>(status);
}

}  // namespace app

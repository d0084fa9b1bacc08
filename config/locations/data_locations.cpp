#include "config/locations/data_locations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "base/crypto/random.h"
#include "base/logging/log_file.h"
#include "base/logging/logger.h"
#include "base/net/host_info.h"
#include "base/strings/key_prefix.h"
#include "config/locations/data_locations_open.h"
#include "config/store/settings_file.h"
#include "platform/console_user.h"
#include "platform/home_dir.h"
#include "platform/paths.h"

namespace app {

namespace {

// The system data directory and its files are root's alone: no group of
// the machine (gid 20 is "dialout" on Debian) may replace what the service
// reads. Users may read the directory and the trace, never the settings.
constexpr mode_t system_dir_mode = 0755;

struct record_t {
  base::string_t system_data_dir;
  base::string_t user_data_dir;
  base::string_t incoming_dir;
  base::string_t desktop_dir;
  base::string_t temp_dir;
  bool setup_done = false;
};

struct state_t {
  std::mutex record_lock;
  std::shared_ptr<const record_t> record = std::make_shared<record_t>();
  // Keeps two set-ups (start and a console-user change) from interleaving.
  std::mutex setup_lock;
  std::mutex trace_lock;
  base::string_t trace_dir;
};

state_t& state() {
  static state_t instance;
  return instance;
}

std::shared_ptr<const record_t> snapshot() {
  state_t& s = state();
  std::lock_guard<std::mutex> guard(s.record_lock);
  return s.record;
}

void publish(const record_t& record) {
  auto fresh = std::make_shared<const record_t>(record);
  state_t& s = state();
  std::lock_guard<std::mutex> guard(s.record_lock);
  s.record = std::move(fresh);
}

base::logger_t& logger() {
  static base::logger_t instance("data_locations");
  return instance;
}

bool starts_with(const base::string_t& text, const std::string& prefix) {
  return std::strncmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool under_system_etc(const base::string_t& dir) {
  return starts_with(dir, platform::system_path("/etc/"));
}

// Names the directories: formed from the key prefix directly, so unlike
// base::product_name it is never cut.
base::string_t directory_word() {
  const char* prefix = base::key_prefix();
  if (std::strcmp(prefix, "tq") == 0) return "korvane";
  return base::string_t::format("korvane_%s", prefix);
}

// Names the log files.
base::string_t product_word() { return base::string_t(base::product_name()); }

// The settings files hold keys, password hashes and tokens: owner-only, as
// the file layer creates them. The trace holds no secret: users may read it.
mode_t shared_file_mode(const char* name) {
  return std::strcmp(name, "connection_trace.txt") == 0 ? 0644 : config::k_settings_file_mode;
}

// Creates or checks one of the shared files of the system data directory.
bool prepare_shared_file(const base::string_t& dir, const char* name, bool check_only, bool root) {
  const base::string_t path = path_join(dir, name);
  const mode_t mode = shared_file_mode(name);
  // A root process sets the mode through the descriptor instead: chmod on
  // the name would follow a link planted in its place.
  if (!root) ::chmod(path.c_str(), mode);
  if (check_only && !root && mode == config::k_settings_file_mode) {
    // Root's settings files are closed to users by design, and no user
    // process reads them: a regular file there is what the check asks.
    struct stat info {};
    const int found = ::stat(path.c_str(), &info);
    if (found != 0 || !S_ISREG(info.st_mode)) {
      logger().error("Cannot find %s (errno %d)", path.c_str(), found != 0 ? errno : EISDIR);
      return false;
    }
    return true;
  }
  const int fd = open_data_file(path, check_only ? O_RDONLY : (O_RDWR | O_CREAT), mode);
  if (fd < 0) {
    logger().error("Cannot open %s (errno %d)", path.c_str(), errno);
    return false;
  }
  if (root) {
    ::fchmod(fd, mode);
    if (!check_only && under_system_etc(dir)) {
      if (::fchown(fd, 0, 0) != 0) {
        logger().warning("Cannot set the owner of %s (errno %d)", path.c_str(), errno);
      }
    }
  }
  ::close(fd);
  return true;
}

// The user data directory exists afterwards and is the process's to use.
bool make_user_data_dir(const base::string_t& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  if (!is_trusted_data_dir(dir)) {
    errno = EACCES;
    return false;
  }
  return true;
}

[[noreturn]] void no_trace_dir(const base::string_t& dir) {
  ::syslog(LOG_ERR, "Error: can't create trace file at %s", dir.c_str());
  std::fprintf(stderr, "Error: can't create trace file at %s\n", dir.c_str());
  std::abort();
}

// Creates (or opens) a log file the way the log writer does, to find out
// whether it can be had; closes it again.
bool probe_log_file(const base::string_t& path) {
  const uid_t euid = platform::process_identity().uid;
  const int fd = open_data_file(path, O_RDWR | O_CREAT, base::log_file_mode(euid));
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The home in which the process may make its hidden directory. A root
// process other than the system-wide service keeps to root's own home while
// another user sits at the console: a directory of root's in that user's
// home would lock the user's own processes out of it.
base::string_t own_home() {
  if (!platform::runs_as_root()) return home_dir();
  const std::optional<platform::console_user_t> user = platform::console_user();
  if (!user || user->uid == 0) return home_dir();
  return platform::home_directory().c_str();
}

base::string_t find_trace_dir() {
  const base::string_t var_log(platform::system_path("/var/log/").c_str());
  if (probe_log_file(var_log + product_word() + ".trace")) return var_log;

  base::string_t base_dir = own_home();
  if (base_dir.empty()) base_dir = std::getenv("HOME");
  const bool in_tmp = base_dir.empty();
  if (in_tmp) base_dir = platform::system_path("/tmp").c_str();
  const base::string_t dir = path_join(base_dir, base::string_t(".") + directory_word());

  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) no_trace_dir(dir);
  const uid_t euid = platform::process_identity().uid;
  // In a directory every user may write, someone else may have made ours.
  if (in_tmp && !base::is_private_directory(dir.c_str(), euid)) no_trace_dir(dir);
  if (!is_trusted_data_dir(dir)) no_trace_dir(dir);
  const base::string_t probe = path_join(dir, base::string_t(".") + product_word() + ".trace");
  if (!probe_log_file(probe)) no_trace_dir(dir);
  return dir;
}

}  // namespace

base::string_t home_dir() {
  if (!platform::runs_as_root()) return platform::home_directory().c_str();
  const base::string_t user = base::console_user();
  if (user == "<unknown>") return base::string_t();
  return platform::home_directory_of_user(user.c_str()).c_str();
}

base::string_t make_unique_name(const base::string_t& prefix, const base::string_t& suffix) {
  return base::string_t::format("%s-%llX-%s", prefix.c_str(),
                                static_cast<unsigned long long>(base::random_u64()),
                                suffix.c_str());
}

namespace data_locations {

base::string_t user_data_dir_for_home(const base::string_t& home) {
  return home + "/." + directory_word();
}

bool setup(const prog_mode_t& role, base::string_t& failure_name, bool uses_system_install) {
  std::lock_guard<std::mutex> serial(state().setup_lock);
  const bool system_service = role.get() == prog_mode_t::system_service;
  const bool root = platform::runs_as_root();
  const base::string_t word = directory_word();
  // The system-wide service's user data directory follows the console user;
  // its set-up makes nothing there.
  const base::string_t home = system_service ? home_dir() : own_home();

  record_t record;
  record.system_data_dir = base::string_t(platform::system_path("/etc/").c_str()) + word;

  // Nobody at the console (or a console user without a home): everything
  // lives in the system data directory.
  if (base::console_user() == "<unknown>" || home.empty()) {
    record.user_data_dir = record.system_data_dir;
    logger().warning("No console user; using %s", record.user_data_dir.c_str());
  } else {
    record.user_data_dir = user_data_dir_for_home(home);
  }

  if (system_service) {
    if (::mkdir(record.system_data_dir.c_str(), system_dir_mode) != 0 && errno == EEXIST) {
      ::chmod(record.system_data_dir.c_str(), system_dir_mode);
    }
  } else if (!make_user_data_dir(record.user_data_dir)) {
    const int error = errno;
    if (role.get() == prog_mode_t::backend) {
      logger().warning("Cannot create %s (errno %d); using %s", record.user_data_dir.c_str(), error,
                       record.system_data_dir.c_str());
      record.user_data_dir = record.system_data_dir;
    } else {
      logger().error("Cannot create %s (errno %d)", record.user_data_dir.c_str(), error);
      failure_name = "user_data_dir";
      return false;
    }
  }

  const bool check_only = uses_system_install && !system_service;
  if (!uses_system_install) record.system_data_dir = record.user_data_dir;

  for (const char* name : {"service.conf", "system.conf", "connection_trace.txt"}) {
    if (!prepare_shared_file(record.system_data_dir, name, check_only, root)) {
      failure_name = "sys_data_dir";
      return false;
    }
  }

  if (root && under_system_etc(record.system_data_dir)) {
    if (::chown(record.system_data_dir.c_str(), 0, 0) != 0) {
      logger().warning("Cannot set the owner of %s (errno %d)", record.system_data_dir.c_str(),
                       errno);
    }
    ::chmod(record.system_data_dir.c_str(), system_dir_mode);
  }

  const base::string_t tmp(platform::system_path("/tmp").c_str());
  if (is_writable_dir(tmp)) {
    record.temp_dir = tmp;
  } else {
    record.temp_dir = record.user_data_dir;
    logger().warning("%s is not writable; using %s", tmp.c_str(), record.temp_dir.c_str());
  }

  if (!system_service) {
    record.desktop_dir = home + "/Desktop";
    make_dirs_for(record.user_data_dir, "incoming");
    record.incoming_dir = path_join(record.user_data_dir, "incoming");
  }

  record.setup_done = true;
  publish(record);
  logger().info("Data directories: system %s, user %s", record.system_data_dir.c_str(),
                record.user_data_dir.c_str());

  if (!system_service && !root) {
    const base::string_t recordings = recordings_dir();
    if (!recordings.empty()) {
      const base::string_t link = path_join(platform::movies_directory(home.c_str()).c_str(), word);
      if (::symlink(recordings.c_str(), link.c_str()) != 0 && errno != EEXIST) {
        logger().warning("Cannot create the link %s (errno %d)", link.c_str(), errno);
      }
    }
  }
  return true;
}

base::string_t system_data_dir() { return snapshot()->system_data_dir; }
base::string_t user_data_dir() { return snapshot()->user_data_dir; }
base::string_t incoming_dir() { return snapshot()->incoming_dir; }
base::string_t desktop_dir() { return snapshot()->desktop_dir; }
base::string_t temp_dir() { return snapshot()->temp_dir; }
bool setup_done() { return snapshot()->setup_done; }

base::string_t trace_dir() {
  state_t& s = state();
  std::lock_guard<std::mutex> guard(s.trace_lock);
  if (s.trace_dir.empty()) s.trace_dir = find_trace_dir();
  return s.trace_dir;
}

base::string_t user_data_path(const base::string_t& name, const base::string_t& sub) {
  const auto record = snapshot();
  if (!record->setup_done) return base::string_t();
  if (!sub.empty()) make_dirs_for(record->user_data_dir, name);
  return path_join(record->user_data_dir, name, sub);
}

base::string_t system_data_path(const base::string_t& name, const base::string_t& sub) {
  const auto record = snapshot();
  if (!record->setup_done) return base::string_t();
  return path_join(record->system_data_dir, name, sub);
}

base::string_t incoming_path(const base::string_t& name, const base::string_t& sub) {
  const auto record = snapshot();
  if (!record->setup_done) return base::string_t();
  if (!sub.empty()) make_dirs_for(record->incoming_dir, name);
  return path_join(record->incoming_dir, name, sub);
}

base::string_t desktop_path(const base::string_t& name, const base::string_t& sub) {
  const auto record = snapshot();
  if (!record->setup_done) return base::string_t();
  return path_join(record->desktop_dir, name, sub);
}

base::string_t temp_path(const base::string_t& name, const base::string_t& sub) {
  const auto record = snapshot();
  if (!record->setup_done) return base::string_t();
  return path_join(record->temp_dir, name, sub);
}

base::string_t trace_path(const base::string_t& name, const base::string_t& sub) {
  return path_join(trace_dir(), name, sub);
}

base::string_t recordings_dir() {
  const auto record = snapshot();
  if (!record->setup_done) return base::string_t();
  const base::string_t dir = path_join(record->user_data_dir, "Korvane");
  make_dir(dir);
  return dir;
}

base::string_t system_recordings_dir() {
  const auto record = snapshot();
  // Before the set-up the directory would land at the file-system root.
  if (!record->setup_done) return base::string_t();
  const base::string_t dir = path_join(record->system_data_dir, "recordings");
  make_dir(dir);
  return dir;
}

void reset() {
  publish(record_t());
  state_t& s = state();
  std::lock_guard<std::mutex> guard(s.trace_lock);
  s.trace_dir = base::string_t();
}

}  // namespace data_locations

}  // namespace app

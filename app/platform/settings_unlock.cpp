#include "app/platform/settings_unlock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/files/atomic_file.h"
#include "platform/object_home.h"
#include "platform/process_info.h"

namespace app {
namespace {

constexpr const char* grant_directory = "unlocks";

std::optional<std::uint64_t> start_time_of(std::uint32_t pid) {
  const std::optional<platform::process_stat_t> stat = platform::process_stat(pid);
  if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;
  return stat->start_time;
}

// The start time a grant file holds; none for a file that is not root's
// alone or holds no number.
std::optional<std::uint64_t> granted_start(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  char text[32] = {};
  const bool owned =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 0077) == 0;
  const ssize_t n = owned ? ::read(fd, text, sizeof text - 1) : -1;
  ::close(fd);
  if (n <= 0) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') return std::nullopt;
  return value;
}

// Grants whose process ended or whose pid went to another process.
void remove_stale(const std::string& path) {
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) return;
  const int dir = ::dirfd(listing);
  // Bounded by the pids a machine hands out.
  for (int seen = 0; seen < 1 << 22; ++seen) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    const std::optional<std::uint64_t> running = start_time_of(static_cast<std::uint32_t>(pid));
    if (!running || granted_start(dir, entry->d_name) != running) {
      ::unlinkat(dir, entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

}  // namespace

bool grant_settings_unlock(std::uint32_t pid, std::uint32_t uid, std::string& error) {
  const std::optional<std::uint32_t> owner = platform::process_owner(pid);
  const std::optional<std::uint64_t> start = start_time_of(pid);
  if (!owner || !start || *owner != uid) {
    error = "process " + std::to_string(pid) + " is no process of user " + std::to_string(uid);
    return false;
  }
  const platform::object_home_t home = platform::private_object_directory(grant_directory);
  if (home.path.empty()) {
    error = home.problem;
    return false;
  }
  remove_stale(home.path);
  const std::string text = std::to_string(*start);
  const int failed =
      base::replace_file_atomically((home.path + "/" + std::to_string(pid)).c_str(), {text}, 0600);
  if (failed != 0) {
    error = "the grant was not written (errno " + std::to_string(failed) + ")";
    return false;
  }
  return true;
}

bool holds_settings_unlock(std::uint32_t pid) {
  if (pid == 0) return false;
  const platform::object_home_t home = platform::private_object_directory(grant_directory);
  if (home.path.empty()) return false;
  const int dir = ::open(home.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  const std::optional<std::uint64_t> granted = granted_start(dir, std::to_string(pid).c_str());
  ::close(dir);
  const std::optional<std::uint64_t> running = start_time_of(pid);
  return granted && running && *granted == *running;
}

}  // namespace app

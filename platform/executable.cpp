/*
 * Reads the link /proc/self/exe into a buffer that grows until the target fits, unless an override
 * is set. The override is copied under its lock, so tests may change it while another thread asks.
 */
#include "platform/executable.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view deleted_mark = " (deleted)";
// Far beyond PATH_MAX; only a broken /proc would get near it.
constexpr std::size_t max_link_size = 64 * 1024;

std::mutex override_lock;
std::optional<std::string> override_path;

}  // namespace

std::string executable_path() {
  {
    std::lock_guard<std::mutex> guard(override_lock);
    if (override_path) return *override_path;
  }
  std::vector<char> buffer(1024);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long target without an error, so a full buffer may hold only a part. The
    // size doubles from 1024 up to 65536 before the call gives up.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(n));
      // A file really named "... (deleted)" still exists under that name.
      if (path.size() > deleted_mark.size() && path.ends_with(deleted_mark) &&
          ::access(path.c_str(), F_OK) != 0)
        path.resize(path.size() - deleted_mark.size());
      return path;
    }
    if (buffer.size() >= max_link_size) {
      errno = ENAMETOOLONG;
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

void set_executable_path_override(std::optional<std::string> path) {
  std::lock_guard<std::mutex> guard(override_lock);
  override_path = std::move(path);
}

}  // namespace platform

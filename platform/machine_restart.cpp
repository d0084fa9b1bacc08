#include "platform/machine_restart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/paths.h"

namespace platform {

namespace {

bool record_restart(const char* named, const std::string& account) {
  const std::string path = system_path(named);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string line = "restart " + (account.empty() ? std::string("-") : account) + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return written;
}

}  // namespace

bool restart_machine(const std::string& account) {
  // A test seam like the file-system root itself, and only where it is honoured.
  const char* record = std::getenv("KORVANE_RESTART_RECORD");
  if (record != nullptr && record[0] == '/' && !file_system_root().empty()) {
    return record_restart(record, account);
  }
  // No session-manager link in this build.
  return false;
}

}  // namespace platform

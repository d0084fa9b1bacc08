#include "base/process/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/net/host_info.h"
#include "platform/process_info.h"

namespace base {

namespace {

// A pid from a packet past the positive range would name a process group
// (or, as -1, every process) to kill.
bool is_single_process(std::uint32_t pid) { return pid != 0 && pid <= INT_MAX; }

}  // namespace

bool upid_t::is_alive() const {
  if (!is_single_process(pid)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  const std::optional<platform::process_stat_t> stat = platform::process_stat(pid);
  return !stat || (stat->state != 'Z' && stat->state != 'X');
}

bool upid_t::terminate(bool force) const {
  if (!is_single_process(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), force ? SIGKILL : SIGTERM) == 0;
}

std::uint32_t upid_t::user_id() const { return process_user_id(pid); }

std::uint32_t process_user_id(std::uint32_t) { return console_user_uid(); }

std::uint32_t current_pid() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace base

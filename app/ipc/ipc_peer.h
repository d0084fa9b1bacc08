#pragma once
// Who a local process is, as the kernel tells it: its effective uid and
// start time from /proc. Nothing a process wrote into a table or a packet
// decides who it is.

#include <cstdint>
#include <optional>

#include "base/process/process.h"

namespace app {

struct ipc_peer_t {
  base::upid_t process;
  std::uint32_t uid = 0;
  std::uint64_t start_time = 0;
};

// The effective uid of a running process; none when it has gone or /proc
// cannot tell.
std::optional<std::uint32_t> process_effective_uid(std::uint32_t pid);
// The effective uid from the text of /proc/<pid>/status.
std::optional<std::uint32_t> parse_status_effective_uid(const char* text, std::uint32_t length);

// The process as it runs now; none when it has ended (zombies included).
std::optional<ipc_peer_t> current_process_facts(std::uint32_t pid);

// True while `peer` still runs as the process that was verified: same pid,
// same start time, not a zombie.
bool is_same_peer_alive(const ipc_peer_t& peer);

}  // namespace app

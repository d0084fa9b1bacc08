/*
 * Reads a process's state, start time and effective uid from the kernel and ties them into one
 * identity. The uid is parsed out of the status text, while state and start time come from
 * process_stat. current_process_facts reads the stat on both sides of the uid to join them, and
 * is_same_peer_alive later holds a stored identity against a fresh stat, so a reused pid does not
 * pass for the old process.
 */
#include "app/ipc/ipc_peer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/process_info.h"
#include "platform/small_file.h"

namespace app {

std::optional<std::uint32_t> parse_status_effective_uid(const char* text, std::uint32_t length) {
  const std::string_view all(text, length);
  std::size_t at = all.find("\nUid:");
  if (at == std::string_view::npos) {
    // The search text starts with a newline, so a Uid line that opens the text has to be matched
    // apart.
    if (all.substr(0, 4) != "Uid:") return std::nullopt;
    at = 0;
  } else {
    at += 1;
  }
  // "Uid:\t<real>\t<effective>\t<saved>\t<fs>"
  std::size_t pos = at + 4;
  std::uint64_t values[2] = {0, 0};
  for (int field = 0; field < 2; ++field) {
    while (pos < all.size() && (all[pos] == ' ' || all[pos] == '\t')) ++pos;
    const std::size_t begin = pos;
    std::uint64_t value = 0;
    // Ten digits are enough for 4294967295, the largest uid, and cannot overflow 64 bits;
    // 4294967296 also has ten and is refused by the range check below.
    while (pos < all.size() && all[pos] >= '0' && all[pos] <= '9' && pos - begin < 10) {
      value = value * 10 + static_cast<std::uint64_t>(all[pos] - '0');
      ++pos;
    }
    if (pos == begin || value > 0xFFFFFFFFu) return std::nullopt;
    values[field] = value;
  }
  // "Uid:\t1000\t0" gives values {1000, 0} and the result 0, the effective uid.
  return static_cast<std::uint32_t>(values[1]);
}

std::optional<std::uint32_t> process_effective_uid(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const std::optional<std::string> text = platform::read_small_file(
      platform::system_path("/proc/" + std::to_string(pid) + "/status"), 16 * 1024);
  if (!text) return std::nullopt;
  return parse_status_effective_uid(text->data(), static_cast<std::uint32_t>(text->size()));
}

std::optional<ipc_peer_t> current_process_facts(std::uint32_t pid) {
  const std::optional<platform::process_stat_t> before = platform::process_stat(pid);
  if (!before || before->state == 'Z' || before->state == 'X') return std::nullopt;
  const std::optional<std::uint32_t> uid = process_effective_uid(pid);
  // The uid must belong to the process that started then, not to a
  // successor of the same pid.
  const std::optional<platform::process_stat_t> after = platform::process_stat(pid);
  if (!uid || !after || after->start_time != before->start_time) return std::nullopt;
  ipc_peer_t peer;
  peer.process = base::upid_t(pid);
  peer.uid = *uid;
  peer.start_time = before->start_time;
  return peer;
}

bool is_same_peer_alive(const ipc_peer_t& peer) {
  const std::optional<platform::process_stat_t> now = platform::process_stat(peer.process.pid);
  return now && now->state != 'Z' && now->state != 'X' && now->start_time == peer.start_time;
}

}  // namespace app

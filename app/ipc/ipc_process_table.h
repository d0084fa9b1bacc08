#pragma once
// The process table of an IPC namespace: 1024 entries of 24 bytes in shared
// memory, native byte order, no header. This file works on the raw bytes
// only; the caller holds the namespace mutex where there is one. Every other process of the
// installation may write the table, so nothing read from it is trusted
// beyond its fixed layout: it is a directory of hints.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/ipc/ipc_role.h"
#include "base/process/process.h"
#include "base/strings/string.h"

namespace app {

struct ipc_table_entry_t {
  std::uint32_t state;  // 0 free, 1 registered by another process, 2 by itself
  std::uint32_t role;
  std::uint64_t tag;  // written by self-registration, never read back
  std::uint32_t pid;
  std::uint32_t user_id;
};
static_assert(sizeof(ipc_table_entry_t) == 24);
static_assert(offsetof(ipc_table_entry_t, role) == 4);
static_assert(offsetof(ipc_table_entry_t, tag) == 8);
static_assert(offsetof(ipc_table_entry_t, pid) == 16);
static_assert(offsetof(ipc_table_entry_t, user_id) == 20);

enum ipc_entry_state_t : std::uint32_t {
  ipc_entry_free = 0,
  ipc_entry_on_behalf = 1,
  ipc_entry_self = 2,
};

// What describe() tells of a process.
struct ipc_process_info_t {
  base::string_t text;
  base::upid_t process;
  std::uint32_t role = 0;
  std::uint32_t user_id = 0;
};

class ipc_process_table_t {
 public:
  static constexpr std::uint32_t entry_count = 1024;
  static constexpr std::uint32_t byte_size = entry_count * sizeof(ipc_table_entry_t);
  static constexpr std::uint32_t any_user = 0xFFFFFFFF;
  static constexpr std::int32_t none = -1;

  // `bytes` must hold byte_size bytes (the mapping is checked by the caller).
  explicit ipc_process_table_t(void* bytes) : entries_(static_cast<ipc_table_entry_t*>(bytes)) {}

  ipc_table_entry_t& at(std::uint32_t index) { return entries_[index]; }
  void clear(std::uint32_t index);

  // The entry a lookup selects (role 1 ignores the sub id, sub id any_user
  // takes the first of the role), whatever its state; none when absent.
  std::int32_t select(std::uint32_t role, std::uint32_t sub_id) const;
  // The pid of the selected entry when its state is not free.
  base::upid_t find(std::uint32_t role, std::uint32_t sub_id) const;
  // Entries whose role field equals the role, whatever their state.
  std::uint32_t count(std::uint32_t role) const;
  ipc_process_info_t describe(const base::upid_t& process) const;

  // The entry a registration of (process, role, user id) writes, or none
  // with the reason in `why`. `is_alive` tells whether a pid names a live
  // process.
  template <class alive_fn_t>
  std::int32_t choose(const base::upid_t& process, std::uint32_t role, std::uint32_t user_id,
                      alive_fn_t is_alive, const char** why) const {
    if (is_unique_role(role)) {
      const std::int32_t found = select(role, role == ipc_role_service ? any_user : user_id);
      if (found != none) {
        const ipc_table_entry_t& entry = entries_[found];
        if (entry.state == ipc_entry_on_behalf && entry.pid == process.pid) return found;
        if (entry.state != ipc_entry_free && is_alive(entry.pid)) {
          *why = "the role is held by a live process";
          return none;
        }
        return found;
      }
    }
    return choose_shared(process, role, user_id, why);
  }

 private:
  std::int32_t choose_shared(const base::upid_t& process, std::uint32_t role, std::uint32_t user_id,
                             const char** why) const;

  ipc_table_entry_t* entries_;
};

}  // namespace app

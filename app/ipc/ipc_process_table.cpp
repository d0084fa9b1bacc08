/*
 * Scans the shared entries linearly from index 0, so among several matches the lowest index wins.
 * select goes by role and sub id whatever the state, and find adds the state check. The header's
 * choose settles unique roles that have an entry through select and passes everything else to
 * choose_shared, which returns an index and writes nothing.
 */
#include "app/ipc/ipc_process_table.h"

#include <cstring>

#include "app/ipc/ipc_role.h"

namespace app {

void ipc_process_table_t::clear(std::uint32_t index) {
  // Zero is also ipc_entry_free, so wiping an entry frees it, and its old role no longer matches
  // in select().
  std::memset(&entries_[index], 0, sizeof(ipc_table_entry_t));
}

std::int32_t ipc_process_table_t::select(std::uint32_t role, std::uint32_t sub_id) const {
  for (std::uint32_t i = 0; i < entry_count; ++i) {
    const ipc_table_entry_t& entry = entries_[i];
    if (entry.role != role) continue;
    if (role == ipc_role_service || sub_id == any_user || entry.user_id == sub_id) {
      return static_cast<std::int32_t>(i);
    }
  }
  return none;
}

base::upid_t ipc_process_table_t::find(std::uint32_t role, std::uint32_t sub_id) const {
  const std::int32_t index = select(role, sub_id);
  // none is -1, so it has to be ruled out before it is used as an index.
  if (index == none || entries_[index].state == ipc_entry_free) return base::upid_t();
  return base::upid_t(entries_[index].pid);
}

std::uint32_t ipc_process_table_t::count(std::uint32_t role) const {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < entry_count; ++i) n += entries_[i].role == role ? 1 : 0;
  return n;
}

ipc_process_info_t ipc_process_table_t::describe(const base::upid_t& process) const {
  ipc_process_info_t info;
  info.process = process;
  info.text = base::string_t::format("%u", process.pid);
  for (std::uint32_t i = 0; i < entry_count; ++i) {
    const ipc_table_entry_t& entry = entries_[i];
    if (entry.pid != process.pid) continue;
    if (entry.state != ipc_entry_free) {
      info.text = describe_role(entry.pid, entry.role, entry.user_id);
      info.role = entry.role;
      info.user_id = entry.user_id;
    }
    // The first entry with this pid ends the scan; if it is free, the bare pid and role 0 stand.
    break;
  }
  return info;
}

std::int32_t ipc_process_table_t::choose_shared(const base::upid_t& process, std::uint32_t role,
                                                std::uint32_t user_id, const char** why) const {
  // A process registered on behalf before gets its own entry back instead of using up a second
  // one; the first free entry comes next.
  for (std::uint32_t i = 0; i < entry_count; ++i) {
    const ipc_table_entry_t& entry = entries_[i];
    if (entry.role == role && entry.user_id == user_id && entry.state == ipc_entry_on_behalf &&
        entry.pid == process.pid) {
      return static_cast<std::int32_t>(i);
    }
  }
  for (std::uint32_t i = 0; i < entry_count; ++i) {
    const ipc_table_entry_t& entry = entries_[i];
    if (entry.state == ipc_entry_free) {
      return static_cast<std::int32_t>(i);
    }
  }
  *why = "the process table is full";
  return none;
}

}  // namespace app

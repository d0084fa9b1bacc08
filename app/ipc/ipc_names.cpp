/*
 * Builds the names under which processes find each other's IPC objects. Both sides must start from
 * an equal scope and process id, because a name is recomputed by each of them and any difference
 * leads to another object. Object names pass through one helper that adds prefix and scope.
 */
#include "app/ipc/ipc_names.h"

namespace app {

base::string_t ipc_scope_t::user_suffix() const {
  return global ? base::string_t() : base::string_t::format("_u%u", uid);
}

base::string_t ipc_scope_t::namespace_name(const base::version_t& version) const {
  return base::string_t::format("%u%u%u_%s%s", version.major, version.minor, version.patch,
                                global ? "gsystem" : "lsystem", user_suffix().c_str());
}

base::system_object_name_t ipc_scope_t::object(const base::string_t& name) const {
  return base::system_object_name_t(
      global ? base::system_object_name_t::scope_global : base::system_object_name_t::scope_local,
      prefix, name, 0);
}

base::system_object_name_t ipc_scope_t::connect_queue(const base::upid_t& owner) const {
  // The cast keeps the low 32 bits of the word, which is what %u prints.
  return object(base::string_t::format("connect_queue_%u_%u%s", owner.pid,
                                       static_cast<std::uint32_t>(owner.word),
                                       user_suffix().c_str()));
}

base::system_object_name_t ipc_scope_t::mailbox(const base::upid_t& creator,
                                                std::uint32_t number) const {
  // In a per-user scope of uid 1000, pid 41, word 7 and number 2 give "mailbox_41_7_2_u1000".
  return object(base::string_t::format("mailbox_%u_%u_%u%s", creator.pid,
                                       static_cast<std::uint32_t>(creator.word), number,
                                       user_suffix().c_str()));
}

base::system_object_name_t ipc_scope_t::backend_started(std::uint32_t uid) const {
  // The uid is the argument, not the scope's, so even the global namespace has one event per user.
  return object(base::string_t::format("backend_started_u%u", uid));
}

}  // namespace app

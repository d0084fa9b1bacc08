#pragma once
// Names of the IPC objects of one installation. The global namespace
// ("900_gsystem" for version 9.0.0) is the system-wide service's; a per-user
// namespace and every object named in it carry the user's uid
// ("900_lsystem_u1000", "connect_queue_<pid>_<tag>_u1000"), so the per-user
// installations of two users never meet. Every name goes with the key
// prefix to base::system_object_name_t, which makes the system names.

#include <cstdint>

#include "base/process/named_object.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "base/strings/version.h"

namespace app {

struct ipc_scope_t {
  base::string_t prefix;
  bool global = false;
  // The owner of a per-user namespace; unused for the global one.
  std::uint32_t uid = 0;

  // "" for the global namespace, "_u<uid>" for a per-user one.
  base::string_t user_suffix() const;
  // The namespace's own name: "<major><minor><patch>_gsystem" or
  // "..._lsystem_u<uid>".
  base::string_t namespace_name(const base::version_t& version) const;
  base::system_object_name_t object(const base::string_t& name) const;
  base::system_object_name_t connect_queue(const base::upid_t& owner) const;
  base::system_object_name_t mailbox(const base::upid_t& creator, std::uint32_t number) const;
  // The event a backend of `uid` signals once it has joined the service:
  // "backend_started_u<uid>".
  base::system_object_name_t backend_started(std::uint32_t uid) const;
  // The least mode that lets the processes of the namespace meet: the
  // global namespace's shared objects are for every user, the rest are
  // owner-only.
  std::uint32_t shared_mode() const { return global ? 0666 : 0600; }
};

}  // namespace app

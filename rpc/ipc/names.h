#pragma once
// Names of the shared objects of inter-process RPC. The base names are the
// fixed ones ("qipcq_812_259_0", "qipcstobjs", ...); the namespace they
// live in comes from the IPC scope and the user: a system-wide service
// (IPC scope 2) uses the prefix "<key prefix>_sys", every other process
// "<key prefix>_u<effective uid>". So one user's processes never meet
// another user's or the service's objects by name.

#include <cstdint>

#include "base/process/named_object.h"
#include "base/strings/string.h"
#include "rpc/core/rpc_address.h"

namespace quiver {

// The namespace prefix for an IPC scope.
base::string_t ipc_namespace(std::uint32_t ipc_scope);

// The name the namespaces begin with: the key prefix, or the prefix of the
// IPC namespace this process opened when that one is another (a test's), so
// the processes that meet there also meet in these names. Empty: the key
// prefix again.
void set_ipc_prefix(const base::string_t& prefix);

// A shared object's name in that namespace (scope byte 1 for IPC scope 2, else 2).
base::system_object_name_t ipc_object_name(std::uint32_t ipc_scope, const base::string_t& name);

// "<base>_%u_%u_%u" with process, thread and fiber id.
base::string_t ipc_address_name(const char* base, const rpc_address_t& address);

// The private directory (0700, this user) of backup files among this user's
// objects; made when missing. Empty when it cannot be trusted.
base::string_t ipc_private_directory(std::uint32_t ipc_scope);

}  // namespace quiver

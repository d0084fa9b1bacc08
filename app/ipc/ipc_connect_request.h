#pragma once
// The record a requester presents at a listener's credential gate.

#include <cstddef>
#include <cstdint>

#include "base/process/process.h"

namespace app {

// A link request names the requester's two mailboxes; a registration (both
// numbers `registration`) asks the system-wide service to list the
// requester in the global table under `role` (0: to take it out).
struct ipc_connect_request_t {
  static constexpr std::uint32_t registration = 0xFFFFFFFFu;

  std::uint32_t pid = 0;
  std::uint32_t role = 0;  // 0 in a link request
  std::uint64_t tag = 0;
  std::uint32_t read_mailbox = 0;   // the accepting side writes into it
  std::uint32_t write_mailbox = 0;  // the accepting side reads from it

  base::upid_t process() const { return base::upid_t(pid, tag); }
  bool is_registration() const {
    return read_mailbox == registration && write_mailbox == registration;
  }
  friend bool operator==(const ipc_connect_request_t&, const ipc_connect_request_t&) = default;
};
static_assert(sizeof(ipc_connect_request_t) == 24);
static_assert(offsetof(ipc_connect_request_t, tag) == 8);
static_assert(offsetof(ipc_connect_request_t, read_mailbox) == 16);
static_assert(offsetof(ipc_connect_request_t, write_mailbox) == 20);

}  // namespace app

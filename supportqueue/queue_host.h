#pragma once
// What the support queue needs of the service it runs in: replies to one
// linked process, updates to the frontends of the user it serves, and a
// user's account token.

#include <cstdint>

#include "app/ipc/ipc_process_table.h"
#include "base/memory/blob.h"
#include "net/packet_msg.h"

namespace app {

class i_support_queue_host_t {
 public:
  virtual ~i_support_queue_host_t() = default;
  // To the live link whose name, process, role and user all match; false
  // when there is none.
  virtual bool send_to_process(const ipc_process_info_t& to, const tqnet::packet_ref_t& packet) = 0;
  // To every frontend of the user the support queue serves (the console
  // user of a system-wide service, the own user of a per-user one).
  virtual void send_to_frontends(const tqnet::packet_ref_t& packet) = 0;
  virtual bool serves_user(std::uint32_t uid) = 0;
  // The account token while `user` is signed in, else empty.
  virtual base::auto_blob_t account_token(std::uint32_t user) = 0;
};

}  // namespace app

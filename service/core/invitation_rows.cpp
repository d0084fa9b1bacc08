// The main loop's invitation service: built on the relay connection when
// there is one and the options name a factory; its packets for the client
// processes pass through here.

#include "app/ipc/ipc_role.h"
#include "base/net/host_info.h"
#include "service/core/service_core.h"

namespace app {

void service_core_t::build_invitations(const tqnet::main_relay_conn_ref_t& relay) {
  if (!relay || !options_.invitations || !request_router_) return;
  invitations_ = options_.invitations(relay, request_router_.get(), provider(), system_wide_);
  if (invitations_) invitations_->start(main_fiber_);
}

void service_core_t::drop_invitations() {
  if (!invitations_) return;
  invitations_->stop();
  invitations_.reset();
}

bool service_core_t::handle_invitation_message(const fiber::msg_ref_t& msg) {
  auto* forward = fiber::msg_cast<forward_ipc_packet_msg_t>(msg);
  if (forward == nullptr) return false;
  if (!forward->packet) return true;
  if (forward->target) {
    fiber::post(forward->target.get(), fiber::msg_ref_t(new send_packet_msg_t(forward->packet)));
    return true;
  }
  const std::uint32_t users = forward->all_users ? any_sub_id : base::console_user_uid();
  for (const std::int32_t role : {ipc_role_frontend, ipc_role_control})
    send_to_processes(role, users, forward->packet, true);
  return true;
}

}  // namespace app

#pragma once
// What the core keeps of its invitation service. The service builds on the
// core, so the core gets it from a factory its options name.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/memory/acquirable.h"
#include "config/store/config_provider.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "relay/link/main_relay_conn.h"

namespace app {

class client_request_router_t;
class invitation_packet_t;

// A packet of the invitation service for the client processes: the core
// sends it to `target` only when one is given, else to the frontend and
// control processes of the console user, or of every user when `all_users`.
class forward_ipc_packet_msg_t : public fiber::message_t<forward_ipc_packet_msg_t> {
 public:
  static constexpr const char msg_name[] = "forward_ipc_packet_msg_t";
  forward_ipc_packet_msg_t(const base::auto_acquire_t<tqnet::packet_t>& what, bool all,
                           const fiber::fiber_ref_t& to)
      : packet(what), all_users(all), target(to) {}
  FIBER_MSG_FIELDS(packet, all_users, target)
  base::auto_acquire_t<tqnet::packet_t> packet;
  bool all_users;
  fiber::fiber_ref_t target;
};

class i_invitation_host_t {
 public:
  virtual ~i_invitation_host_t() = default;
  // A client's 0x5e; failures meant for the asker alone go to `requester`
  // (the fiber of its link) as send_packet_msg_t.
  virtual void on_client_packet(const base::auto_acquire_t<invitation_packet_t>& packet,
                                const fiber::fiber_ref_t& requester) = 0;
  // Whether a peer's invitation token may be checked at all.
  virtual bool tokens_usable() = 0;
  // On the main fiber, which receives the service's forward_ipc_packet_msg_t.
  virtual void start(const fiber::fiber_ref_t& listener) = 0;
  virtual void stop() = 0;
};

// `router` outlives the service; `system_wide` says where trace lines go.
using invitation_factory_t = std::function<std::unique_ptr<i_invitation_host_t>(
    const tqnet::main_relay_conn_ref_t& relay, client_request_router_t* router,
    config::config_provider_t* provider, bool system_wide)>;

}  // namespace app

#pragma once
// What the core keeps of its Wake-on-LAN service. The service builds on the
// core, so the core gets it from a factory its options name.

#include <functional>
#include <memory>

#include "config/store/config_provider.h"
#include "fiber/fiber.h"
#include "net/packet_msg.h"
#include "relay/link/main_relay_conn.h"

namespace app {

class i_wol_host_t {
 public:
  virtual ~i_wol_host_t() = default;
  // A registration that failed while the relay was away is tried again.
  virtual void relay_up() = 0;
  // A frontend's 0x4b; the answer, if any, comes to `reply` as
  // handle_packet_rsp_t.
  virtual void post_request(const tqnet::packet_ref_t& request,
                            const fiber::fiber_ref_t& reply) = 0;
  // A message for the running actor (the discovery's host lists among them).
  virtual void post(const fiber::msg_ref_t& msg) = 0;
};

using wol_factory_t = std::function<std::unique_ptr<i_wol_host_t>(
    const tqnet::main_relay_conn_ref_t& relay, config::config_provider_t* provider)>;

}  // namespace app

#pragma once
// The network configuration component on the service's own relay
// connection: the configuration requests go out on it, the relay's
// notifications of pushed packets reach the component in the connection's
// own message form, and the client links read and reset the configuration
// through it.

#include "config/network/tncl_service.h"
#include "relay/link/main_relay_conn.h"
#include "service/core/network_config_source.h"

namespace app {

class service_tncl_t final : public tncl_service_t, public i_network_config_t {
 public:
  service_tncl_t(config::tncl_config_provider_t* provider,
                 const tqnet::main_relay_conn_ref_t& relay);

  // Empty while no section is held: there is nothing to hand over.
  tqnet::const_config_packet_ref_t configuration() override;
  void start_over() override { request_update(); }

 protected:
  bool handle_message(const fiber::msg_ref_t& msg) override;
};

}  // namespace app

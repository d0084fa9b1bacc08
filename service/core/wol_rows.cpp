// The main loop's Wake-on-LAN service: built on the relay connection when
// there is one and the options name a factory, and fed the discovered hosts.

#include "netservices/discovery/discovery_service.h"
#include "service/core/service_core.h"

namespace app {

void service_core_t::build_wol(const tqnet::main_relay_conn_ref_t& relay) {
  wol_lists_ = std::make_unique<wol_list_feed_t>(
      provider(), [this] { return wol_.get(); },
      [this]() -> const discovery_host_list_t* {
        return discovery_ ? &discovery_->hosts() : nullptr;
      });
  if (!relay || !options_.wol) return;
  wol_ = options_.wol(relay, provider());
}

}  // namespace app

// The main loop's Wake-on-LAN service: built on the relay connection when
// there is one and the options name a factory.

#include "service/core/service_core.h"

namespace app {

void service_core_t::build_wol(const tqnet::main_relay_conn_ref_t& relay) {
  if (!relay || !options_.wol) return;
  wol_ = options_.wol(relay, provider());
}

}  // namespace app

#pragma once
// What the client links read of the network-pushed configuration layer.

#include "base/wire/config_packet.h"

namespace app {

// The network-pushed configuration layer, when the program has one.
class i_network_config_t {
 public:
  virtual ~i_network_config_t() = default;
  // The stored configuration, or empty.
  virtual tqnet::const_config_packet_ref_t configuration() = 0;
  // After a reset: fetch it anew.
  virtual void start_over() = 0;
};

}  // namespace app

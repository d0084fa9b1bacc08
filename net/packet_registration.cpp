#include "net/packet_registration.h"

#include "base/wire/config_packet.h"
#include "net/hello_packets.h"

namespace tqnet {

const network_packet_type_t* network_packet_types(std::uint32_t& count) {
  // The relay and peer packets of the catalogue join here as they land.
  static const network_packet_type_t table[] = {
      network_packet_type<hello_request_t>(),
      network_packet_type<hello_reply_t>(),
      network_packet_type<config_packet_t>(),
  };
  count = sizeof table / sizeof table[0];
  return table;
}

void register_network_packet_types(packet_channel_t& channel) {
  std::uint32_t count = 0;
  const network_packet_type_t* table = network_packet_types(count);
  for (std::uint32_t i = 0; i < count; ++i)
    channel.register_packet_type(table[i].id, table[i].decoder(), table[i].factory);
}

}  // namespace tqnet

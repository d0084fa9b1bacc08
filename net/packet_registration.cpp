#include "net/packet_registration.h"

#include "base/wire/config_packet.h"
#include "net/hello_packets.h"
#include "net/packets/peer_packets.h"
#include "net/packets/relay_replies.h"
#include "net/packets/relay_requests.h"
#include "net/packets/relay_session_packets.h"

namespace tqnet {

const network_packet_type_t* network_packet_types(std::uint32_t& count) {
  static const network_packet_type_t table[] = {
      network_packet_type<hello_request_t>(),   network_packet_type<hello_reply_t>(),
      network_packet_type<relay_accept_t>(),    network_packet_type<relay_refuse_t>(),
      network_packet_type<packet_05_t>(),       network_packet_type<peer_info_reply_t>(),
      network_packet_type<connect_request_t>(), network_packet_type<connect_reply_t>(),
      network_packet_type<connect_offer_t>(),   network_packet_type<packet_0c_t>(),
      network_packet_type<packet_0d_t>(),       network_packet_type<packet_0e_t>(),
      network_packet_type<packet_11_t>(),       network_packet_type<packet_12_t>(),
      network_packet_type<packet_16_t>(),       network_packet_type<packet_17_t>(),
      network_packet_type<wake_reply_t>(),      network_packet_type<id_list_reply_t>(),
      network_packet_type<update_reply_t>(),    network_packet_type<version_reply_t>(),
      network_packet_type<packet_24_t>(),       network_packet_type<packet_26_t>(),
      network_packet_type<packet_28_t>(),       network_packet_type<value_reply_t>(),
      network_packet_type<packet_2e_t>(),       network_packet_type<packet_30_t>(),
      network_packet_type<packet_33_t>(),       network_packet_type<packet_34_t>(),
      network_packet_type<packet_36_t>(),       network_packet_type<packet_39_t>(),
      network_packet_type<packet_3a_t>(),       network_packet_type<packet_3b_t>(),
      network_packet_type<config_packet_t>(),   network_packet_type<packet_55_reply_t>(),
  };
  static_assert(sizeof table / sizeof table[0] == 34, "the network layer receives 34 classes");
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

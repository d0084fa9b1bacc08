#include "protocol/peer/tunnel_packets.h"

namespace app {

vpn_address_config_packet_t vpn_address_config_packet_t::automatic_form(
    const base::ip_address_t& start_address, const base::ip_address_t& mask) {
  vpn_address_config_packet_t packet;
  packet.automatic = true;
  packet.start = start_address;
  packet.netmask = mask;
  packet.end1 = packet.end2 = base::ip_address_t(start_address.family());
  return packet;
}

vpn_address_config_packet_t vpn_address_config_packet_t::manual_form(
    const base::ip_address_t& mask, const base::ip_address_t& first_end,
    const base::ip_address_t& second_end) {
  vpn_address_config_packet_t packet;
  packet.netmask = mask;
  packet.end1 = first_end;
  packet.end2 = second_end;
  packet.start = base::ip_address_t(first_end.family());
  return packet;
}

}  // namespace app

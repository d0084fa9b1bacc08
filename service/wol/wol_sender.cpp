#include "service/wol/wol_sender.h"

#include <algorithm>

#include "net/address/net_address.h"
#include "net/udp_socket.h"

namespace app {

magic_packet_t wol_magic_packet(const base::mac_address_t& mac) {
  magic_packet_t packet;
  std::fill(packet.begin(), packet.begin() + 6, 0xFF);
  for (std::size_t copy = 0; copy < 16; ++copy)
    std::copy(std::begin(mac.bytes), std::end(mac.bytes), packet.begin() + 6 + 6 * copy);
  return packet;
}

std::vector<base::ip_address_t> wol_targets(const base::network_interface_list_t& interfaces) {
  std::vector<base::ip_address_t> targets;
  for (const base::network_interface_t& entry : interfaces) {
    // An address and netmask of different families name no network.
    const base::ip_address_t target = entry.address.broadcast_address(entry.netmask);
    if (target.is_set()) targets.push_back(target);
  }
  return targets;
}

void wol_send_magic_packet(const base::ip_address_t& target, const base::mac_address_t& mac) {
  const magic_packet_t packet = wol_magic_packet(mac);
  tqnet::udp_socket_t socket;
  if (!socket.open(target.is_v6())) return;
  socket.set_broadcast(1);
  socket.send_to(tqnet::net_address_t(target, wol_port), packet.data(),
                 static_cast<std::uint32_t>(packet.size()));
}

void wol_wake_device(const base::mac_address_t& mac) {
  base::network_interface_list_t interfaces;
  if (!base::enum_network_interfaces(interfaces)) return;
  for (const base::ip_address_t& target : wol_targets(interfaces))
    wol_send_magic_packet(target, mac);
}

}  // namespace app

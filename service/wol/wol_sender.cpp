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

std::vector<wol_target_t> wol_targets(const base::network_interface_list_t& interfaces) {
  std::vector<wol_target_t> targets;
  for (const base::network_interface_t& entry : interfaces) {
    // An address and netmask of different families name no network.
    const base::ip_address_t address = entry.address.broadcast_address(entry.netmask);
    if (!address.is_set()) continue;
    targets.push_back({address, address.is_v6() ? entry.index : 0});
  }
  return targets;
}

void wol_send_magic_packet(const wol_target_t& target, const base::mac_address_t& mac) {
  const magic_packet_t packet = wol_magic_packet(mac);
  tqnet::udp_socket_t socket;
  if (!socket.open(target.address.is_v6())) return;
  socket.set_broadcast(1);
  if (target.interface_index != 0 && !socket.set_ipv6_multicast_interface(target.interface_index))
    return;
  socket.send_to(tqnet::net_address_t(target.address, wol_port), packet.data(),
                 static_cast<std::uint32_t>(packet.size()));
}

void wol_wake_device(const base::mac_address_t& mac) {
  base::network_interface_list_t interfaces;
  if (!base::enum_network_interfaces(interfaces)) return;
  for (const wol_target_t& target : wol_targets(interfaces)) wol_send_magic_packet(target, mac);
}

}  // namespace app

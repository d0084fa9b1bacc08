#pragma once
// The Wake-on-LAN magic packet: six 0xFF bytes, then the MAC sixteen
// times, to UDP port 9 of every local network's broadcast address (ff02::1
// for IPv6). On a fiber: the sockets take the calling fiber as their owner.

#include <array>
#include <cstdint>
#include <vector>

#include "base/net/ip_address.h"
#include "base/net/mac_address.h"
#include "base/net/net_interfaces.h"

namespace app {

constexpr std::uint16_t wol_port = 9;
using magic_packet_t = std::array<std::uint8_t, 102>;

magic_packet_t wol_magic_packet(const base::mac_address_t& mac);
// One target per interface address, in list order; none for an entry whose
// address and netmask differ in family.
std::vector<base::ip_address_t> wol_targets(const base::network_interface_list_t& interfaces);

// One datagram; failures are logged by the socket.
void wol_send_magic_packet(const base::ip_address_t& target, const base::mac_address_t& mac);
// One datagram out of every local interface address; nothing when the
// interfaces cannot be listed.
void wol_wake_device(const base::mac_address_t& mac);

}  // namespace app

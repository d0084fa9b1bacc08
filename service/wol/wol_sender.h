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
struct wol_target_t {
  base::ip_address_t address;
  // The interface an IPv6 all-nodes datagram leaves by (0: the system's
  // choice), as ff02::1 is the same group on every link.
  std::uint32_t interface_index = 0;
};

// One target per interface address, in list order; none for an entry whose
// address and netmask differ in family.
std::vector<wol_target_t> wol_targets(const base::network_interface_list_t& interfaces);

// One datagram; failures are logged by the socket.
void wol_send_magic_packet(const wol_target_t& target, const base::mac_address_t& mac);
// One datagram out of every local interface address; nothing when the
// interfaces cannot be listed.
void wol_wake_device(const base::mac_address_t& mac);

}  // namespace app

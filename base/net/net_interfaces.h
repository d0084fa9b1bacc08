#pragma once
// The machine's network interfaces with their addresses, for LAN discovery,
// Wake-on-LAN, the VPN feature, the route and DNS code and the identity shown
// to peers.

#include <cstdint>

#include "base/containers/array.h"
#include "base/net/ip_address.h"
#include "base/net/mac_address.h"
#include "base/strings/string.h"

namespace base {

// One address of one interface: an interface appears once per address.
struct network_interface_t {
  network_interface_t();

  uint32_t index = 0;
  ip_address_t address;
  // 255.255.255.255 unless the system reports a netmask.
  ip_address_t netmask;
  mac_address_t mac;
  string_t name;
  // On this platform also the interface name.
  string_t second_name;
};

using network_interface_list_t = data::array_t<network_interface_t>;

// Replaces `list` with the IPv4 and IPv6 addresses of every interface except
// loopback, in the order the system reports them. On any failure (an
// address whose interface has no link-layer entry among them) an error line
// is logged, `list` is left as it was and the result is false.
bool enum_network_interfaces(network_interface_list_t& list);

}  // namespace base

#pragma once
// Conversions between IP addresses with a port and the system's socket
// addresses, shared by the TCP and UDP sockets.

#include <sys/socket.h>

#include <cstdint>

#include "base/net/ip_address.h"

namespace tqnet {

// AF_INET6 for an IPv6 address, AF_INET otherwise; gives the length used.
socklen_t to_socket_address(const base::ip_address_t& ip, std::uint16_t port,
                            sockaddr_storage& out);
// False for a length or family that is neither IPv4 nor IPv6.
bool from_socket_address(const sockaddr_storage& in, socklen_t length, base::ip_address_t& ip,
                         std::uint16_t& port);

}  // namespace tqnet

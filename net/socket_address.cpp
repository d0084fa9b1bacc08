/*
 * Translates between the library's IP address with a port and the sockaddr_storage that socket
 * calls use, the port being in network byte order there and in host order on the library's side.
 */
#include "net/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace tqnet {

socklen_t to_socket_address(const base::ip_address_t& ip, std::uint16_t port,
                            sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  if (ip.is_v6()) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, ip.data(), 16);
    return sizeof(sockaddr_in6);
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  if (ip.is_v4()) std::memcpy(&v4->sin_addr, ip.data(), 4);
  return sizeof(sockaddr_in);
}

bool from_socket_address(const sockaddr_storage& in, socklen_t length, base::ip_address_t& ip,
                         std::uint16_t& port) {
  // The length is compared before the cast, so a truncated address gives false and leaves ip and
  // port untouched.
  if (in.ss_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&in);
    ip = base::ip_address_t(base::ipv6_address_t(&v6->sin6_addr));
    port = ntohs(v6->sin6_port);
    return true;
  }
  if (in.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&in);
    ip = base::ip_address_t(base::ipv4_address_t(&v4->sin_addr));
    port = ntohs(v4->sin_port);
    return true;
  }
  return false;
}

}  // namespace tqnet

#pragma once
// One query of the resolver's fallback: a DNS server asked directly, over
// UDP and, for an answer cut short, over TCP.

#include <cstdint>

#include "base/error/result.h"
#include "base/net/ip_address.h"
#include "base/strings/string.h"

namespace tqnet {

struct dns_server_t {
  base::ip_address_t ipv4;
  base::ip_address_t ipv6;
  // 53 but in tests.
  std::uint16_t port = 53;
};

// One fallback query on the current fiber: A into `ipv4` or AAAA into
// `ipv6`. Only a datagram from the server's address and port with the
// query's id counts; others are dropped and the wait goes on. An answer cut
// short (TC) without a whole record is asked again over TCP at the same
// address and port, within the same time-out.
result_t dns_query(const base::string_t& host, base::ip_address_t& ipv4, base::ip_address_t& ipv6,
                   const dns_server_t& server, bool aaaa, std::uint32_t timeout_ms);

}  // namespace tqnet

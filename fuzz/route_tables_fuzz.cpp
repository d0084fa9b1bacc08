// The system tables the network fingerprint reads: the input is taken as a
// netstat route listing, as /proc/net/route and /proc/net/arp texts (split
// at the first NUL) and as a resolver configuration.

#include <string>

#include "fuzz/fuzz_check.h"
#include "net/address/network_fingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const tqnet::gateway_route_t& route : tqnet::parse_netstat_routes(text))
    FUZZ_CHECK(route.interface.size() >= 2);
  const size_t split = text.find('\0');
  const std::string routes = text.substr(0, split);
  const std::string arp = split == std::string::npos ? "" : text.substr(split + 1);
  for (const tqnet::gateway_route_t& route : tqnet::parse_proc_routes(routes, arp))
    FUZZ_CHECK(route.gateway.is_v4());
  base::ip_address_t server;
  if (tqnet::parse_resolv_conf(text, server)) FUZZ_CHECK(server.is_set());
  return 0;
}

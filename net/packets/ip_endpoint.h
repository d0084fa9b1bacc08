#pragma once
// An IP address with a port and a kind, as relay and hole-punching address
// fields carry it. The hole-punching code treats kind 2 as an address to
// punch and every other kind as one to connect to directly.

#include <cstdint>

#include "base/net/ip_address.h"
#include "base/strings/string.h"

namespace tqnet {

struct ip_endpoint_t {
  static constexpr uint32_t kind_punch = 2;

  uint32_t kind = 0;
  base::ip_address_t address;
  uint16_t port = 0;

  void clear() { *this = ip_endpoint_t(); }
  // "1.2.3.4:80", "[0:0:0:0:0:0:0:1]:80", "error" for another family.
  base::string_t to_string() const { return address.to_string_with_port(port); }

  friend bool operator==(const ip_endpoint_t& a, const ip_endpoint_t& b) {
    return a.address == b.address && a.port == b.port && a.kind == b.kind;
  }
  friend bool operator!=(const ip_endpoint_t& a, const ip_endpoint_t& b) { return !(a == b); }
};

}  // namespace tqnet

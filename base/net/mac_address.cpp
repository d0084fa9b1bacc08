#include "base/net/mac_address.h"

#include <cstring>

namespace base {

mac_address_t::mac_address_t(const void* data) {
  if (data) std::memcpy(bytes, data, sizeof bytes);
}

string_t mac_address_t::to_string() const {
  return string_t::format("%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                          bytes[4], bytes[5]);
}

bool mac_address_t::operator==(const mac_address_t& other) const {
  return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

}  // namespace base

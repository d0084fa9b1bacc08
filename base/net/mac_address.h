#pragma once
// A link-layer (MAC) address, six bytes in transmission order.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

namespace prot {
class data_reader_t;
class data_writer_t;
}  // namespace prot

struct mac_address_t {
  mac_address_t() = default;
  // Copies 6 bytes; null gives all zero.
  explicit mac_address_t(const void* data);

  // Six u8.
  void write(prot::data_writer_t& writer) const;
  void read(prot::data_reader_t& reader);
  // "%02x:%02x:%02x:%02x:%02x:%02x"
  string_t to_string() const;

  bool operator==(const mac_address_t& other) const;
  bool operator!=(const mac_address_t& other) const { return !(*this == other); }

  uint8_t bytes[6] = {};
};

}  // namespace base

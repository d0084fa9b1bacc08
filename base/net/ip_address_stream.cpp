// The stream forms of the address values, apart so that the text and
// arithmetic forms need no data streams.

#include "base/net/ip_address.h"
#include "base/net/mac_address.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace base {

void ip_address_t::write(prot::data_writer_t& writer) const {
  writer.write_u8(family_);
  if (is_v4())
    writer.write_u32(ipv4_address_t(data_).to_host_order());
  else if (is_v6())
    writer.write_raw(data_, 16);
}

void ip_address_t::read(prot::data_reader_t& reader) {
  uint8_t family = 0;
  reader.read_u8(family);
  if (reader.failed()) return;
  if (family == family_v4) {
    uint32_t host_order = 0;
    reader.read_u32(host_order);
    if (reader.failed()) return;
    family_ = family_v4;
    const ipv4_address_t v4 = ipv4_address_t::from_host_order(host_order);
    for (int i = 0; i < 4; ++i) data_[i] = v4.bytes[i];
  } else if (family == family_v6) {
    uint8_t bytes[16];
    reader.read_raw(bytes, 16);
    if (reader.failed()) return;
    family_ = family_v6;
    for (int i = 0; i < 16; ++i) data_[i] = bytes[i];
  } else {
    reader.overrun();
  }
}

void mac_address_t::write(prot::data_writer_t& writer) const {
  for (const uint8_t byte : bytes) writer.write_u8(byte);
}

void mac_address_t::read(prot::data_reader_t& reader) {
  uint8_t read_bytes[6];
  for (uint8_t& byte : read_bytes) reader.read_u8(byte);
  if (reader.failed()) return;
  for (int i = 0; i < 6; ++i) bytes[i] = read_bytes[i];
}

}  // namespace base

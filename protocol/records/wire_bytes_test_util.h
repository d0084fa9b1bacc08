#pragma once
// Byte-exact helpers of the packet tests: hand-written wire bytes, a packet's
// own bytes, and a packet read back through a registry.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"

namespace app::test {

using bytes_t = std::vector<std::uint8_t>;

// Appends big-endian pieces: bytes_builder_t().u8(1).u32(2).str("x").take().
class bytes_builder_t {
 public:
  bytes_builder_t& u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
  }
  bytes_builder_t& u16(std::uint16_t v) { return be(v, 2); }
  bytes_builder_t& u32(std::uint32_t v) { return be(v, 4); }
  bytes_builder_t& u64(std::uint64_t v) { return be(v, 8); }
  bytes_builder_t& bytes(std::initializer_list<std::uint8_t> v) {
    out_.insert(out_.end(), v.begin(), v.end());
    return *this;
  }
  bytes_builder_t& bytes(const bytes_t& v) {
    out_.insert(out_.end(), v.begin(), v.end());
    return *this;
  }
  // u32 length, then the text's bytes.
  bytes_builder_t& str(const std::string& text) {
    u32(static_cast<std::uint32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
    return *this;
  }
  bytes_builder_t& buf(const bytes_t& v) {
    u32(static_cast<std::uint32_t>(v.size()));
    return bytes(v);
  }
  bytes_t take() { return out_; }

 private:
  bytes_builder_t& be(std::uint64_t v, int n) {
    for (int shift = 8 * (n - 1); shift >= 0; shift -= 8) out_.push_back(std::uint8_t(v >> shift));
    return *this;
  }
  bytes_t out_;
};

// The id byte and fields, as a registry writes them.
inline bytes_t packet_bytes(const tqnet::packet_t& packet) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::packet_registry_t().write_packet(packet, writer);
  const std::uint8_t* at = buffer.peek(buffer.size());
  return bytes_t(at, at + buffer.size());
}

// Reads `bytes` (id byte first) as packet_class_t; empty when the registry
// drops it (wrong id, truncated, failed reader). With `whole` the packet must
// also use every byte.
template <class packet_class_t>
base::auto_acquire_t<packet_class_t> read_packet_as(const bytes_t& bytes, bool whole = true) {
  base::prot::packet_registry_t registry;
  registry.add_factory(packet_class_t::header_word >> 8,
                       base::prot::make_packet_factory<packet_class_t>());
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
  if (!packet || (whole && reader.remaining() != 0)) return {};
  return base::auto_acquire_t<packet_class_t>(static_cast<packet_class_t*>(packet.get()));
}

// Reads `bytes` as packet_class_t and gives whether it used them all and
// writes exactly them again.
template <class packet_class_t>
bool reads_and_writes_back(const bytes_t& bytes) {
  auto packet = read_packet_as<packet_class_t>(bytes);
  return packet && packet_bytes(*packet) == bytes;
}

}  // namespace app::test

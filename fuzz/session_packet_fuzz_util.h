#pragma once
// The property every session packet reader must keep: on any input it gives
// a packet or none, never a crash or an exception, and a packet it gives is
// written and read back as the same class, from exactly its bytes. (The
// bytes of a second writing may differ: texts lose a trailing NUL on
// reading, and some readers mark what they read.)

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"

namespace fuzz {

inline std::vector<uint8_t> written(const base::prot::packet_registry_t& registry,
                                    const tqnet::packet_t& packet) {
  base::byte_buffer_t out;
  base::prot::data_writer_be_t writer(out);
  FUZZ_CHECK(registry.write_packet(packet, writer) == out.size());
  const uint8_t* at = out.peek(out.size());
  return std::vector<uint8_t>(at, at + out.size());
}

// Reads packets one after another until one is dropped.
inline void read_packet_stream(base::prot::packet_registry_t& registry, const uint8_t* data,
                               uint32_t size) {
  base::prot::data_reader_be_t reader(data, size);
  // Every packet takes at least its id byte, so the loop is bounded.
  while (!reader.failed() && reader.remaining() != 0) {
    const uint32_t before = reader.position();
    const base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
    if (!packet) break;
    FUZZ_CHECK(packet->id() == data[before]);
    FUZZ_CHECK(reader.position() > before);

    const std::vector<uint8_t> first = written(registry, *packet);
    base::prot::data_reader_be_t back(first.data(), static_cast<uint32_t>(first.size()));
    const base::auto_acquire_t<tqnet::packet_t> again = registry.read_packet(back);
    FUZZ_CHECK(again && again->header() == packet->header());
    FUZZ_CHECK(!back.failed() && back.remaining() == 0);
  }
}

// Adds each class's factory under the id of its header word.
template <class... packet_classes_t>
void add_packets(base::prot::packet_registry_t& registry) {
  (registry.add_factory(packet_classes_t::header_word >> 8,
                        base::prot::make_packet_factory<packet_classes_t>()),
   ...);
}

// A whole target for a set of packets that share one registry: the input
// is read as a stream of them.
template <class... packet_classes_t>
int read_packets_of(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  // Built once and kept for the process's life, as libFuzzer calls often.
  static base::prot::packet_registry_t* registry = [] {
    auto* made = new base::prot::packet_registry_t();
    add_packets<packet_classes_t...>(*made);
    return made;
  }();
  read_packet_stream(*registry, data, static_cast<uint32_t>(size));
  return 0;
}

}  // namespace fuzz

#pragma once
// Turns bytes into packet objects: the id byte selects the factory
// registered for it, which constructs the packet class and lets it read its
// revision and fields. One registry per receiving endpoint, filled and used by
// the thread that owns the endpoint (no lock).

#include <cstdint>

#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/wire/packet.h"

namespace base::prot {

class data_reader_t;
class data_writer_t;

// What a factory is called with: the reader to build from, and the place for
// the packet it built (count 0, not yet owned).
struct packet_factory_call_t {
  data_reader_t* reader;
  tqnet::packet_t* packet;
};

using packet_factory_t = compact_method_t<void(packet_factory_call_t&)>;

// The factory of a packet class constructible from a reader.
template <class packet_class_t>
packet_factory_t make_packet_factory() {
  return packet_factory_t(
      [](packet_factory_call_t& call) { call.packet = new packet_class_t(*call.reader); });
}

class packet_registry_t {
 public:
  static constexpr uint32_t slot_count = 256;

  packet_registry_t();
  ~packet_registry_t();
  packet_registry_t(const packet_registry_t&) = delete;
  packet_registry_t& operator=(const packet_registry_t&) = delete;

  // The first registration of an id stays; later ones have no effect.
  void add_factory(uint32_t id, const packet_factory_t& factory);
  void remove_factory(uint32_t id);
  bool has_factory(uint32_t id) const { return id < slot_count && slots_[id].present; }

  // Reads the id byte and creates the packet; empty on any failure (logged,
  // except for a reader that had no byte left).
  auto_acquire_t<tqnet::packet_t> read_packet(data_reader_t& reader);
  // Empty for an id without factory, a revision the class does not read, or
  // a reader that failed during the read. Other exceptions of the packet's
  // read (data_stream_exception_t of a throwing reader) reach the caller.
  auto_acquire_t<tqnet::packet_t> create(data_reader_t& reader, uint8_t id);

  // Both leave the reader's position where it was.
  bool is_registered(data_reader_t& reader);
  int32_t peek_id(data_reader_t& reader) const;
  // The first byte, -1 for no bytes.
  static int32_t peek_id(const void* data, uint32_t length);

  // The id byte, then the packet's revision and fields; gives the bytes
  // written.
  uint32_t write_packet(const tqnet::packet_t& packet, data_writer_t& writer) const;

 private:
  struct slot_t {
    packet_factory_t factory;
    bool present = false;
  };

  logger_t logger_;
  slot_t slots_[slot_count];
};

}  // namespace base::prot

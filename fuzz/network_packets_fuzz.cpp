// The network-layer packets and their records, read from a relay or a peer.
// A read never throws but for the checked revision; what a writable class
// read is written again and reads back. (Texts lose a trailing NUL and a
// leading byte-order mark on each read, so a second writing may be shorter,
// never longer.)
//
// Input: one byte picks the registry (0: network, 1: device identity
// service, 2: records), then the bytes.

#include <vector>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"
#include "net/packets/client_info.h"
#include "net/packets/config_request.h"
#include "net/packets/connect_state.h"
#include "net/packets/peer_info.h"
#include "net/packets/peer_packets.h"
#include "net/packets/relay_group.h"
#include "net/packets/relay_replies.h"
#include "net/packets/relay_requests.h"
#include "net/packets/relay_session_packets.h"

namespace {

using base::prot::make_packet_factory;
using base::prot::packet_registry_t;

// The packet id is the high byte of the class's header word, so a header word of 0x3001 would
// register under id 0x30. The comma fold makes one add_factory call per listed class, in list
// order.
template <class... classes_t>
void add(packet_registry_t& registry) {
  (registry.add_factory(classes_t::header_word >> 8, make_packet_factory<classes_t>()), ...);
}

// The writable classes, which must survive a second round.
template <class... classes_t>
bool is_writable(uint8_t id) {
  // Compares the id with the high byte of each listed class's header word, the same value that add
  // registers under, and stops at the first match.
  return ((id == (classes_t::header_word >> 8)) || ...);
}

// Looks at the id alone, not at the registry the packet came from. A class left out, such as
// device_record_reply_t, is still read by read_packets but never written back.
bool writable(uint8_t id) {
  return is_writable<tqnet::connect_request_t, tqnet::connect_reply_t, tqnet::packet_0c_t,
                     tqnet::packet_0d_t, tqnet::packet_11_t, tqnet::packet_3a_t,
                     tqnet::device_record_t>(id);
}

// Group 0 gets the network classes and any other value the device identity ones. The caller owns
// the registry returned.
packet_registry_t* make_registry(int group) {
  auto* registry = new packet_registry_t();
  if (group == 0) {
    add<tqnet::relay_accept_t, tqnet::relay_refuse_t, tqnet::packet_05_t, tqnet::peer_info_reply_t,
        tqnet::connect_request_t, tqnet::connect_reply_t, tqnet::connect_offer_t,
        tqnet::packet_0c_t, tqnet::packet_0d_t, tqnet::packet_0e_t, tqnet::packet_11_t,
        tqnet::packet_12_t, tqnet::packet_16_t, tqnet::packet_17_t, tqnet::wake_reply_t,
        tqnet::id_list_reply_t, tqnet::update_reply_t, tqnet::version_reply_t, tqnet::packet_24_t,
        tqnet::packet_26_t, tqnet::packet_28_t, tqnet::value_reply_t, tqnet::packet_2e_t,
        tqnet::packet_30_t, tqnet::packet_33_t, tqnet::packet_34_t, tqnet::packet_36_t,
        tqnet::packet_39_t, tqnet::packet_3a_t, tqnet::packet_3b_t, tqnet::packet_55_reply_t>(
        *registry);
  } else {
    add<tqnet::device_record_t, tqnet::device_record_reply_t>(*registry);
  }
  return registry;
}

// Copies the bytes out because the buffer ends with this call. Both rounds in read_packets write
// through here, so their sizes compare directly.
std::vector<uint8_t> written(const packet_registry_t& registry, const tqnet::packet_t& packet) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  registry.write_packet(packet, writer);
  return std::vector<uint8_t>(buffer.peek(0), buffer.peek(0) + buffer.size());
}

// The group indexes a two-element array, so it must be 0 or 1. Both registries are built on the
// first call and kept for the life of the process, so later inputs don't pay for the setup.
void read_packets(int group, const uint8_t* data, uint32_t size) {
  static packet_registry_t* registries[2] = {make_registry(0), make_registry(1)};
  packet_registry_t& registry = *registries[group];
  base::prot::data_reader_be_t reader(data, size);
  const base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
  // No packet, or one whose class isn't on the writable list, ends the input here without a
  // failure.
  if (!packet || !writable(packet->id())) return;
  const std::vector<uint8_t> first = written(registry, *packet);
  base::prot::data_reader_be_t again(first.data(), static_cast<uint32_t>(first.size()));
  const base::auto_acquire_t<tqnet::packet_t> copy = registry.read_packet(again);
  FUZZ_CHECK(copy);
  // Only the sizes are compared, so a second writing with other bytes of the same or a smaller
  // length passes.
  FUZZ_CHECK(written(registry, *copy).size() <= first.size());
}

// These types are read directly, without a registry. The first byte picks the reader, so 7 gives 7
// % 5 = 2, a peer record, and the rest is its content.
void read_records(const uint8_t* data, uint32_t size) {
  if (size == 0) return;
  base::prot::data_reader_be_t reader(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      tqnet::client_info_t info;
      info.read(reader);
      FUZZ_CHECK(info.displays.size() <= 255);
      break;
    }
    case 1: {
      tqnet::connect_state_t state;
      state.read(reader);
      break;
    }
    case 2: {
      tqnet::peer_info_t peer;
      peer.read(reader);
      (void)peer.to_string();
      break;
    }
    case 3: {
      tqnet::relay_group_list_t groups;
      tqnet::read_relay_group_list(reader, groups);
      tqnet::relay_server_t server;
      // One server object takes every group in turn, so each conversion after the first starts
      // from what the previous one left.
      for (const tqnet::relay_group_t& group : groups) group.to_server(server);
      break;
    }
    default: {
      // The text form takes the bytes after the selector itself and leaves the reader untouched.
      tqnet::relay_group_list_t groups;
      const base::string_t text(base::string_t::utf8, data + 1, size - 1);
      tqnet::parse_relay_group_list(text, groups);
      for (const tqnet::relay_group_t& group : groups) (void)group.to_string();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no group byte to read. The upper bound of 1048576 bytes also keeps the
  // casts to 32 bits below lossless.
  if (size == 0 || size > (1u << 20)) return 0;
  // A first byte of 5 gives 5 % 3 = 2, the records, and then the second byte picks the record
  // type.
  const int group = data[0] % 3;
  try {
    if (group == 2)
      read_records(data + 1, static_cast<uint32_t>(size - 1));
    else
      read_packets(group, data + 1, static_cast<uint32_t>(size - 1));
  } catch (const base::prot::invalid_revision_t&) {
    // The registry's own catch covers its reads; a record has none.
  }
  return 0;
}

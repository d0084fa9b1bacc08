#pragma once
// What the service puts into the packet tables of its links: for each link
// kind a catalogue of classes by id, and the registration sets of
// registration_sets.h installed from it. A link's table is a packet
// registry, a message factory per id and, on a peer connection, a raw-copy
// flag per id. A decoder and a message factory are always installed as a
// pair of one class: a slot that holds another class refuses the second.
//
// The same id names different classes on different links (0x00 to 0x04,
// 0x2d, 0x40, 0x41, 0x44, 0x55), which is why every link owns its table.

#include <cstdint>
#include <span>

#include "base/logging/logger.h"
#include "base/wire/packet_registry.h"
#include "fiber/msg.h"
#include "net/packet_msg.h"
#include "protocol/service/registration_sets.h"

namespace base::prot {
class data_reader_t;
}  // namespace base::prot

namespace app {

// One class of a catalogue: its id, decoder and message factory.
struct service_packet_type_t {
  std::uint8_t id;
  base::prot::packet_factory_t (*decoder)();
  tqnet::packet_msg_factory_t factory;
};

template <class P>
constexpr service_packet_type_t service_packet_type() {
  return {static_cast<std::uint8_t>(P::header_word >> 8), &base::prot::make_packet_factory<P>,
          &tqnet::make_packet_msg<P>};
}

enum class service_link_t : std::uint8_t {
  role_process,     // sets 1 and 2
  session_process,  // sets 4 and 5
  peer_connection,  // sets 3 and 6
};

// The link kind whose catalogue a registration set draws from.
service_link_t link_of(registration_set_t set);

// The class a link kind knows under `id`; null for an id it does not know.
const service_packet_type_t* find_service_packet_type(service_link_t link, std::uint8_t id);

// The decoders that processes without a fiber scheduler bind into the
// dispatcher of their inter-process endpoint (no packet messages), and the
// registries of the session processes' endpoints and the telemetry
// connection.
enum class decoder_set_t : std::uint8_t {
  application_objects,  // 0x1c, 0x27, 0x30, 0x3e, 0x58, 0x59, 0x62, 0x67
  macos_frontend,       // 0x2d, 0x44
  macos_backend,        // 0x45, 0x62
  // The answers and notices a frontend's service client takes: 0x20, 0x24,
  // 0x32, 0x34, 0x36, 0x37, 0x54, 0x56, 0x58, 0x65.
  frontend,
  outgoing_session,
  incoming_session,
  telemetry,  // 0x41
};

// Installs the decoders of a set into a registry (an occupied slot keeps
// its decoder).
void bind_decoders(base::prot::packet_registry_t& registry, decoder_set_t set);

class service_packet_table_t {
 public:
  service_packet_table_t();
  service_packet_table_t(const service_packet_table_t&) = delete;
  service_packet_table_t& operator=(const service_packet_table_t&) = delete;

  // Installs decoder and message factory of one class; refused (and
  // logged) when the slot holds another class. Clears the id's raw-copy
  // flag, so a registered packet reaches its fiber only as a message.
  bool register_type(const service_packet_type_t& type);
  // Every id of the set, from its link's catalogue; 0x7b of the session
  // set only for sessions of kind 5. False when any id was refused.
  bool register_set(registration_set_t set, std::uint32_t session_kind = 0);

  // One packet, id byte first, as the link's packet message built with
  // (source, packet, 0, second_word). Empty when the packet does not decode
  // or its id has no message factory (both logged): the link then passes
  // the raw bytes on unchanged.
  fiber::msg_ref_t decode(void* source, base::prot::data_reader_t& reader,
                          std::uint16_t second_word = 0);

  base::prot::packet_registry_t& registry() { return registry_; }
  tqnet::packet_msg_factory_t factory(std::uint8_t id) const { return factories_[id]; }
  bool raw_copy(std::uint8_t id) const { return raw_copy_[id] != 0; }
  void set_raw_copy(std::uint8_t id, bool on) { raw_copy_[id] = on ? 1 : 0; }

 private:
  base::logger_t logger_;
  base::prot::packet_registry_t registry_;
  tqnet::packet_msg_factory_t factories_[base::prot::packet_registry_t::slot_count] = {};
  std::uint8_t raw_copy_[base::prot::packet_registry_t::slot_count] = {};
};

}  // namespace app

#pragma once
// 0x3c: asks the relay network for its configuration, naming the sections
// the client holds; answered by tqnet::config_packet_t (0x3d, beside the
// packet registry because the configuration store below the network layer
// keeps it).

#include <cstdint>
#include <vector>

#include "base/wire/config_packet.h"
#include "base/wire/fields_packet.h"

namespace tqnet {

class config_request_t : public fields_packet_t<config_request_t, 0x3c01> {
 public:
  // A section as the request names it: its second and third u32 and its u16.
  struct held_section_t {
    uint32_t id = 0;
    uint32_t state = 0;
    uint16_t substate = 0;
    template <class io_t>
    void fields(io_t& io) {
      io.u32(id).u32(state).u16(substate);
    }
    bool operator==(const held_section_t&) const = default;
  };

  config_request_t() = default;
  explicit config_request_t(base::string_t text) : text(std::move(text)) {}
  explicit config_request_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // Names every section of the cached packet, in order.
  void hold(const config_packet_t& cached);

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u64(value).str(text).str(second_text).list32(held);
  }

  uint32_t request_id = 0;
  uint64_t value = 0;
  base::string_t text;
  base::string_t second_text;
  std::vector<held_section_t> held;
};

inline void config_request_t::hold(const config_packet_t& cached) {
  held.clear();
  for (const config_section_t& section : cached.sections)
    held.push_back({section.id, section.state, section.substate});
}

}  // namespace tqnet

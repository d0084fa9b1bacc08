#pragma once
// Packets one machine's service forwards to another's through the relay
// (inside relay request 0x3a, written little-endian). Their ids are a
// numbering of their own, apart from the link packets.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/session/field_helpers.h"

namespace app {

// 0x00: a session invitation changed state. Writes and checks its revision.
class invitation_state_packet_t : public tqnet::fields_packet_t<invitation_state_packet_t, 0x0000> {
 public:
  enum state_t : std::uint8_t { active = 1, rejected = 2, canceled = 3, failed = 4 };

  invitation_state_packet_t(std::uint8_t state, const base::auto_blob_t& token, std::uint64_t value,
                            std::uint8_t flag, const base::string_t& text)
      : token(token), state(state), value(value), flag(flag), text(text) {}
  explicit invitation_state_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u64(invitation_id).buf(token).u8(state).u64(value).u8(flag).str(text);
  }

  std::uint64_t invitation_id = 0;  // 0 in every packet built here
  base::auto_blob_t token;
  std::uint8_t state = 0;
  // The invitation's time when rejected or canceled; 0 when active.
  std::uint64_t value = 0;
  std::uint8_t flag = 0;
  // The invitation's alias when active.
  base::string_t text;
};

// "active", "rejected", "canceled", "failed"; "unknown" for any other state.
const char* invitation_state_name(std::uint8_t state);

}  // namespace app

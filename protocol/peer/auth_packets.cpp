#include "protocol/peer/auth_packets.h"

namespace app {

std::uint32_t presence_flags(std::uint32_t stored, std::uint32_t version_bit, bool has_version,
                             std::uint32_t always_bits) {
  return (stored & ~version_bit) | (has_version ? version_bit : 0) | always_bits;
}

session_request_packet_t::session_request_packet_t(
    const user_identity_t& identity, std::uint8_t flag_byte, const capabilities_t& capabilities,
    const string_map_t& properties, std::uint64_t session_kind, std::uint32_t request_flags,
    const base::string_t& request_id)
    : identity(identity),
      flag_byte(flag_byte),
      capabilities(capabilities),
      session_kind(session_kind),
      flag_word(request_flags != 0 ? std::uint32_t{flag_request_flags} : 0u),
      properties(properties),
      request_flags(request_flags),
      request_id(request_id) {}

session_request_packet_t::session_request_packet_t(base::prot::data_reader_t& reader) {
  read_from(reader);
}

bool session_request_packet_t::excludes(std::uint32_t version) const {
  for (std::uint32_t excluded : excluded_versions) {
    if (excluded == version) return true;
  }
  return false;
}

bool session_request_packet_t::carries_flag_byte() const {
  return lowest_version <= 2 && highest_version >= 2 && !excludes(2);
}

std::uint32_t session_request_packet_t::negotiated_version() const {
  const std::uint32_t low = lowest_version;
  const std::uint32_t high = highest_version;
  for (std::uint32_t version = 4; version >= 2; --version) {
    if (low > version) return 0;
    if (high >= version && !excludes(version)) return version;
  }
  if (low >= 2 || high == 0) return 0;
  return excludes(1) ? 0 : 1;
}

session_reply_packet_t::session_reply_packet_t(std::uint32_t protocol_version,
                                               const user_identity_t& identity,
                                               const capabilities_t& capabilities,
                                               const string_map_t& properties,
                                               std::uint32_t flag_word)
    : protocol_version(protocol_version),
      identity(identity),
      capabilities(capabilities),
      flag_word(flag_word),
      properties(properties) {}

session_reply_packet_t::session_reply_packet_t(base::prot::data_reader_t& reader) {
  read_from(reader);
}

auth_response_packet_t::~auth_response_packet_t() {
  first_value.wipe();
  second_value.wipe();
}

session_packet_1a_t::~session_packet_1a_t() { credential.wipe(); }

std::uint32_t session_packet_1a_t::wire_kind(std::uint32_t request_kind) {
  if (request_kind == 2) return 4;
  if (request_kind == 1) return 2;
  return 1;
}

}  // namespace app

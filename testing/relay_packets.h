#pragma once
// The packets the test relay speaks, encoded and decoded from the packet
// tables with the relay's own byte layer (relay_wire.h). A frame payload
// starts with a u16 tag; tag 0 carries a packet: type, revision (none for
// 0x00), fields.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/relay_wire.h"

namespace testing {

struct relay_address_spec_t {
  std::uint32_t flags = 0;
  std::string host;
  std::vector<std::uint16_t> ports;
};

struct relay_group_spec_t {
  std::string name;
  std::vector<relay_address_spec_t> addresses;
};

// The fields of an acceptance (0x02) the relay fills in.
struct accept_spec_t {
  std::uint16_t flags = 0;
  std::uint32_t client_id = 0;
  std::string alias;
  std::uint32_t ipv4 = 0;  // host order
  std::uint16_t port = 0;
  std::string relay_name;
};

// The client's hello reply (0x01), as far as the relay reads it.
struct hello_reply_fields_t {
  bool ok = false;
  std::uint16_t version = 0;
  std::uint16_t major = 0, minor = 0, patch = 0;
  std::uint16_t flags = 0;
  std::string first_text;
  std::uint16_t os_type = 0;
  std::string os_description;
  std::string second_text;
};

// One received frame taken apart: the tag, for tag 0 the attachment the
// client put before the packet (stripped) and the packet's type and bytes.
struct parsed_frame_t {
  bool ok = false;
  std::uint16_t tag = 0;
  bool has_attachment = false;
  bytes_t attachment;
  int type = -1;   // -1: no packet (raw data or a short frame)
  bytes_t packet;  // type byte first
};

// The peer record of a 0x07 reply: u32 flags, u32 id, str alias, buf
// fingerprint; when online (flag 0x01) the relay group, u32 IPv4, u16 port.
struct peer_record_spec_t {
  std::uint32_t flags = 0;
  std::uint32_t client_id = 0;
  std::string alias;
  bytes_t fingerprint;
  relay_group_spec_t group;
  std::uint32_t ipv4 = 0;  // host order
  std::uint16_t port = 0;
};
bytes_t peer_record(const peer_record_spec_t& spec);

bytes_t version_request(std::uint16_t min, std::uint16_t max,
                        const std::vector<std::uint16_t>& excluded);
bytes_t accept_packet(const accept_spec_t& spec);
bytes_t refuse_packet(std::uint8_t code, std::uint32_t flags,
                      const std::vector<relay_group_spec_t>& groups);
bytes_t echo_packet(std::uint32_t value, std::uint16_t flags, const bytes_t& blob);
// {type, revision, u32 request id, code, fields when the code is 1}.
bytes_t reply_packet(std::uint8_t type, std::uint8_t revision, std::uint32_t request_id,
                     std::uint8_t code, const bytes_t& fields);
// The payload of a frame: u16 tag, then the body.
bytes_t tagged(std::uint16_t tag, const bytes_t& body);

hello_reply_fields_t parse_hello_reply(const bytes_t& packet);
parsed_frame_t parse_frame(const bytes_t& payload);
// The u32 after type and revision (the request id of a request), 0 when short.
std::uint32_t request_id_of(const bytes_t& packet);
// Plausible fields after a success code for requests the relay has no
// state for (client states, version, key lookups, lists, settings): empty
// values in the reply's layout. Empty for replies that end at the code.
bytes_t default_reply_fields(std::uint8_t request_type, const bytes_t& request);
// The fields answering a named-value request (0x2C): the text `values` holds
// for the name, else the default.
bytes_t named_value_fields(const std::map<std::string, std::string>& values,
                           const bytes_t& request);
// The reply type and revision to a request type; false when the type asks
// for no reply.
bool reply_type_for(std::uint8_t request, std::uint8_t& reply, std::uint8_t& revision);

}  // namespace testing

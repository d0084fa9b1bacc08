#pragma once
// The virtual-connection packets the test relay forwards, in its own
// encoding: the opener's request (0x08), the offer to the callee (0x0A),
// the callee's answer (0x0B), the reply to the opener (0x09), close (0x0D /
// 0x0E), control (0x0F) and keep-alive (0x29). Candidate lists travel as an
// IPv4 group and a trailing IPv6 group and are forwarded unchanged.

#include <array>
#include <cstdint>
#include <vector>

#include "testing/relay_wire.h"

namespace testing {

struct endpoint4_t {
  std::uint8_t kind = 0;
  std::uint32_t address = 0;  // host order
  std::uint16_t port = 0;
  bool operator==(const endpoint4_t&) const = default;
};

struct endpoint6_t {
  std::uint8_t kind = 0;
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const endpoint6_t&) const = default;
};

struct endpoint_lists_t {
  std::vector<endpoint4_t> v4;
  std::vector<endpoint6_t> v6;
  bool operator==(const endpoint_lists_t&) const = default;
};

// 0x08 from the opener, and (built the other way) by a test's own client.
struct open_request_t {
  bool ok = false;
  std::uint32_t request_id = 0;
  std::uint8_t flags = 0;
  std::uint32_t target = 0;  // the callee's client id
  std::uint16_t number = 0;  // the opener's virtual-connection id
  endpoint_lists_t endpoints;
};

// 0x0A to the callee.
struct offer_t {
  bool ok = false;
  std::uint32_t request_id = 0;
  std::uint8_t flags = 0;
  std::uint32_t caller = 0;
  std::uint16_t number = 0;
  std::uint64_t value = 0;         // on the wire with flag 0x08
  std::uint64_t feature_word = 0;  // on the wire with flag 0x10
  endpoint_lists_t endpoints;
};

// 0x0B from the callee.
struct accept_answer_t {
  bool ok = false;
  std::uint32_t request_id = 0;
  std::uint8_t code = 0;
  std::uint16_t number = 0;
  endpoint_lists_t endpoints;
};

// 0x09 to the opener.
struct open_reply_t {
  bool ok = false;
  std::uint32_t request_id = 0;
  std::uint8_t code = 0;
  std::uint16_t number = 0;
  std::uint32_t flags = 0;
  std::uint64_t value = 0;
  std::uint64_t feature_word = 0;
  endpoint_lists_t endpoints;
};

// 0x0F as sent on a link of relay version `version`.
struct control_t {
  bool ok = false;
  std::uint16_t number = 0;
  std::uint16_t kind = 0;
  std::uint16_t value = 0;
};

void write_endpoints4(wire_writer_t& w, const endpoint_lists_t& lists);
void write_endpoints6(wire_writer_t& w, const endpoint_lists_t& lists);
// Each group is refused beyond 4096 entries or past the input's end.
bool read_endpoints4(wire_reader_t& r, endpoint_lists_t& lists);
bool read_endpoints6(wire_reader_t& r, endpoint_lists_t& lists);

bytes_t open_request_packet(const open_request_t& request);
open_request_t parse_open_request(const bytes_t& packet);
bytes_t offer_packet(const offer_t& offer);
offer_t parse_offer(const bytes_t& packet);
bytes_t accept_answer_packet(const accept_answer_t& answer);
accept_answer_t parse_accept_answer(const bytes_t& packet);
bytes_t open_reply_packet(const open_reply_t& reply);
open_reply_t parse_open_reply(const bytes_t& packet);

bytes_t close_packet(std::uint16_t number);                      // 0x0D
bytes_t closed_packet(std::uint16_t number, std::uint8_t code);  // 0x0E
bytes_t keepalive_packet(std::uint16_t number);                  // 0x29
bytes_t control_packet(std::uint16_t version, const control_t& control);
// The u16 of a 0x0D, 0x0E or 0x29; false when short or of another type.
bool parse_number_packet(const bytes_t& packet, std::uint8_t type, std::uint16_t& number,
                         std::uint8_t* code = nullptr);
control_t parse_control(std::uint16_t version, const bytes_t& packet);

}  // namespace testing

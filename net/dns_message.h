#pragma once
// The fallback resolver's DNS messages over UDP: the query it sends and the
// reading of the answer. Pure functions, so the wire details are tested and
// fuzzed without a network.

#include <cstdint>

#include "base/error/result.h"
#include "base/memory/byte_buffer.h"
#include "base/net/ip_address.h"
#include "base/strings/string.h"

namespace tqnet {

enum dns_type_t : std::uint16_t { dns_type_a = 1, dns_type_aaaa = 28 };

// Header {id, 0x0100, 1, 0, 0, 0}, the name as labels (empty pieces
// skipped), type, class IN. result_invalid_argument for a label over 63
// bytes, an empty name or a name over 255 bytes on the wire.
result_t build_dns_query(const base::string_t& host, std::uint16_t id, bool aaaa,
                         base::byte_buffer_t& out);

// Reads an answer to `query` (as built above). The id, the response bit and
// the one question (name, type, class) must match; a response code gives
// result_invalid_address, no answer tqnet_no_dns_entry. Records of another
// type or class are skipped; a record of the asked type whose length is not
// the address length is result_protocol_error (an address stored before
// stays). Names may use compression pointers within the message. `address`
// receives the last address of the asked family. A truncated answer (TC)
// gives the records it holds whole; with none, result_limit_exceeded (not
// tqnet_no_dns_entry: the name may well have an entry).
// The id of an answer's header; false when the datagram is shorter.
bool dns_answer_id(const std::uint8_t* data, std::uint32_t size, std::uint16_t& id);

result_t parse_dns_answer(const std::uint8_t* data, std::uint32_t size,
                          const base::byte_buffer_t& query, base::ip_address_t& address);

}  // namespace tqnet

#pragma once
// The layout of a session recording (".korvane"): magic, header length,
// header block, then records until the end of the file. Big-endian; a
// record is a u16 head length, a head (u8 flags with the direction in bit
// 0, varint time stamp in ms, varint payload length) and one packet.

#include <cstdint>

#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"

namespace app {

inline constexpr std::uint8_t recording_magic[8] = {'k', 'o', 'r', 'v', 'a', 'n', 'e', 0};
inline constexpr std::uint32_t recording_prefix_size = 12;  // magic and header length
inline constexpr std::uint32_t recording_checksum_seed = 19;
inline constexpr std::uint32_t max_record_head = 1024;
// Caps a reader holds lengths to before it allocates, besides the bytes
// the file still has.
inline constexpr std::uint32_t max_header_length = 1u << 20;
inline constexpr std::uint32_t max_record_payload = 64u << 20;
// Flags a version-2 header may carry.
inline constexpr std::uint64_t known_recording_flags = 1;

struct recording_identity_t {
  base::string_t text;
  std::uint32_t value = 0;
};

struct recording_header_t {
  std::uint16_t version = 1;
  std::uint64_t duration_ms = 0;
  std::uint64_t bytes_written = 0;
  std::uint32_t records[2] = {0, 0};
  std::uint32_t checksum = 0;
  std::uint64_t start_time_us = 0;
  recording_identity_t identity1;
  recording_identity_t identity2;
  std::uint64_t flags = 0;
};

// The header block from the version on (the file's offset 12).
base::byte_buffer_t build_header_block(const recording_header_t& header);

enum header_parse_t : std::int32_t { header_ok = 0, header_invalid = 3 };
// Missing trailing fields read as 0; an unknown version or, in version 2,
// an unknown flag is invalid.
std::int32_t parse_header_block(const std::uint8_t* bytes, std::uint32_t length,
                                recording_header_t& header);

struct record_head_t {
  std::uint8_t flags = 0;
  std::uint64_t time_ms = 0;
  std::uint32_t payload_length = 0;
  std::uint32_t direction() const { return flags & 1u; }
};

// The u16 head length and the head.
void append_record_head(base::byte_buffer_t& out, std::uint32_t direction, std::uint64_t time_ms,
                        std::uint32_t payload_length);
// False when the head's varints run past it or past their width.
bool parse_record_head(const std::uint8_t* bytes, std::uint32_t length, record_head_t& head);

}  // namespace app

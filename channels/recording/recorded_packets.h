#pragma once
// The session packets a recording holds and what the recording code needs of
// them: the stream that numbers each one, its sequence number (the channel
// byte of the numbered classes), its part count, and writing it back.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/packet.h"
#include "base/wire/packet_registry.h"

namespace app {

// Stream kinds of the numbered packets.
inline constexpr std::uint8_t image_stream_kind = 0;
inline constexpr std::uint8_t control_stream_kind = 1;
inline constexpr std::uint8_t audio_stream_kind = 2;

inline constexpr std::uint8_t stream_control_type = 0x43;
inline constexpr std::uint8_t screen_frame_type = 0x0b;
inline constexpr std::uint8_t picture_size_type = 0x0a;
inline constexpr std::uint8_t audio_data_type = 0x12;

// Value bit 0 of a stream control: the stream starts over at its number.
inline constexpr std::uint64_t stream_reset_flag = 1;

// Adds the factory of each type (0x43 is added by every helper here).
void register_stream_control(base::prot::packet_registry_t& registry);
// 0x08, 0x0a, 0x0b and, with `unnumbered`, 0x14, 0x18, 0x1b and 0x20.
void register_image_stream(base::prot::packet_registry_t& registry, bool unnumbered);
// 0x12.
void register_audio_stream(base::prot::packet_registry_t& registry);
// 0x0a.
void register_picture_size(base::prot::packet_registry_t& registry);

// The parsed packet, or empty for an unknown type or bytes that do not
// parse (never throws).
base::auto_acquire_t<tqnet::packet_t> parse_packet(base::prot::packet_registry_t& registry,
                                                   const std::uint8_t* bytes, std::uint32_t length);

bool has_sequence(const tqnet::packet_t& packet);
std::uint8_t sequence_of(const tqnet::packet_t& packet);
void set_sequence(tqnet::packet_t& packet, std::uint8_t number);
// Packets sharing one number: a screen frame's slices, else 1. A frame that
// claims 0 slices counts as 1 so its number can ever close.
std::uint8_t part_count_of(const tqnet::packet_t& packet);
// The stream a 0x43 names; -1 for any other packet.
std::int32_t control_kind_of(const tqnet::packet_t& packet);
// Value of a 0x43; 0 for any other packet.
std::uint64_t control_value_of(const tqnet::packet_t& packet);

// Writes the type id byte and the packet's fields (big-endian) into
// `buffer` (emptied first); gives the byte count.
std::uint32_t serialize_packet(const base::prot::packet_registry_t& registry,
                               const tqnet::packet_t& packet, base::byte_buffer_t& buffer);
base::auto_blob_t serialize_to_blob(const base::prot::packet_registry_t& registry,
                                    const tqnet::packet_t& packet);

}  // namespace app

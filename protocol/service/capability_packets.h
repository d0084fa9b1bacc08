#pragma once
// Capability, notice and text-map packets of the session links (0x29, 0x50,
// 0x73). No revision bytes. A text map is a u32 count and key/value pairs;
// a reader keeps the later of two pairs with one key.

#include <cstdint>

#include "protocol/records/capabilities.h"
#include "protocol/records/string_map.h"
#include "protocol/session/field_helpers.h"

namespace app {

// 0x29: the peer's capabilities for the outgoing session.
class peer_capabilities_packet_t
    : public tqnet::fields_packet_t<peer_capabilities_packet_t, 0x2900> {
 public:
  static constexpr std::uint32_t flag_version = 1;
  static constexpr std::uint32_t flag_texts = 2;

  // Copies the record and the map; of the flags only bits 0 and 1 stay.
  peer_capabilities_packet_t(const capabilities_t& capabilities, const string_map_t& texts,
                             std::uint32_t flags)
      : capabilities(capabilities), flags(flags & (flag_version | flag_texts)), texts(texts) {}
  explicit peer_capabilities_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    capability_head_fields(io, capabilities);
    // The version bit follows the major number alone.
    std::uint32_t written =
        (flags & ~flag_version) | (capabilities.has_version() ? flag_version : 0);
    if constexpr (io_t::reading) {
      // A packet that ends after the system code is complete.
      if (!io.more()) return;
      io.u32(written);
      flags = written;
    } else {
      io.u32(written);
    }
    if (written & flag_version) capability_version_fields(io, capabilities);
    if (written & flag_texts) string_map_fields(io, texts, duplicate_key_t::keep_last);
  }

  capabilities_t capabilities;
  std::uint32_t flags = 0;
  string_map_t texts;
};

// 0x50: a flag and two values for the backend application object.
class session_packet_50_t : public tqnet::fields_packet_t<session_packet_50_t, 0x5000> {
 public:
  session_packet_50_t(bool flag, std::uint32_t value, std::uint32_t second_value)
      : flag(flag), value(value), second_value(second_value) {}
  explicit session_packet_50_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.boolean(flag).u32(value).u32(second_value);
  }

  bool flag = false;
  std::uint32_t value = 0;
  std::uint32_t second_value = 0;
};

// 0x73: a text map and nothing else.
class text_map_packet_t : public tqnet::fields_packet_t<text_map_packet_t, 0x7300> {
 public:
  explicit text_map_packet_t(const string_map_t& texts) : texts(texts) {}
  explicit text_map_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    string_map_fields(io, texts, duplicate_key_t::keep_last);
  }

  string_map_t texts;
};

}  // namespace app

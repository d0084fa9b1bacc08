#pragma once
// The two packets of the protocol version exchange that opens every
// network connection (network registry, ids 0x00 and 0x01).

#include <cstdint>
#include <vector>

#include "base/strings/string.h"
#include "base/wire/packet.h"
#include "base/wire/wire.h"

namespace tqnet {

// The asking side's range of versions. Unlike the other network packets it
// carries no revision byte.
class hello_request_t : public packet_t {
 public:
  static constexpr std::uint16_t header_word = 0x0000;

  hello_request_t() : packet_t(header_word) {}
  hello_request_t(std::uint16_t min, std::uint16_t max) : packet_t(header_word) {
    min_version = min;
    max_version = max;
  }
  explicit hello_request_t(base::prot::data_reader_t& reader) : packet_t(header_word) {
    base::prot::read_fields_of(*this, reader);
  }
  void write_fields(base::prot::data_writer_t& writer) const override {
    base::prot::write_fields_of(*this, writer);
  }
  template <class io_t>
  void fields(io_t& io) {
    io.u16(min_version).u16(max_version).list16(excluded_versions);
  }

  // True when `version` lies in the range and is not excluded.
  bool accepts(std::uint16_t version) const;

  std::uint16_t min_version = 0;
  std::uint16_t max_version = 0;
  std::vector<std::uint16_t> excluded_versions;
};

// The answering side's choice and a description of its program.
class hello_reply_t : public packet_t {
 public:
  static constexpr std::uint16_t header_word = 0x0100;
  // Presence bits of the flags word.
  static constexpr std::uint16_t has_first_text = 0x20;
  static constexpr std::uint16_t has_os = 0x40;
  static constexpr std::uint16_t has_second_text = 0x100;
  static constexpr std::uint16_t has_more_texts = 0x200;

  hello_reply_t() : packet_t(header_word) {}
  explicit hello_reply_t(base::prot::data_reader_t& reader) : packet_t(header_word) {
    base::prot::read_fields_of(*this, reader);
  }
  void write_fields(base::prot::data_writer_t& writer) const override {
    base::prot::write_fields_of(*this, writer);
  }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u16(version).u16(program_major).u16(program_minor).u16(program_patch);
    io.u16(reserved).u16(flags);
    if (flags & has_first_text) io.str(first_text);
    if (flags & has_os) io.u16(os_type).str(os_description);
    if (flags & has_second_text) io.str(second_text);
    if (flags & has_more_texts)
      for (base::string_t& text : more_texts) io.str(text);
  }

  std::uint16_t version = 0;
  std::uint16_t program_major = 0;
  std::uint16_t program_minor = 0;
  std::uint16_t program_patch = 0;
  std::uint16_t reserved = 0;
  std::uint16_t flags = 0;
  base::string_t first_text;
  std::uint16_t os_type = 0;
  base::string_t os_description;
  base::string_t second_text;
  base::string_t more_texts[6];
};

}  // namespace tqnet
